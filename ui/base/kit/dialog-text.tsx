import type { ReactNode } from 'react';

export function DialogText({ text }: { text: ReactNode }) {
  return <p className="kit-dialog-text">{text}</p>;
}

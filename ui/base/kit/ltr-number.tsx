import type { ReactNode } from 'react';

/** Numbers, versions, times and addresses inside Hebrew text run left to right. */
export function LtrNumber({ children }: { children: ReactNode }) {
  return (
    <span className="ltr-num" dir="ltr">
      {children}
    </span>
  );
}

// The frame that fills the main window in every state, signed out as well: it carries only its own
// styles, so the sign-in road loads none of the signed-in layout's.
import type { ReactNode } from 'react';
import './layout-frame.css';

export function LayoutFrame({ children }: { children: ReactNode }) {
  return <div className="layout-frame">{children}</div>;
}

import type { CSSProperties } from 'react';
import logoUrl from '../assets/app-logo.png';
import { uiStrings } from '../strings/ui-strings';

export function AppLogo({ size = 56, style }: { size?: number; style?: CSSProperties }) {
  return (
    <img
      className="kit-logo"
      src={logoUrl}
      alt={uiStrings.brand.name}
      width={size}
      height={size}
      draggable={false}
      style={style}
    />
  );
}

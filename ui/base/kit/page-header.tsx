import type { ReactNode } from 'react';

export function PageHeader({ title, subtitle, actions }: { title: ReactNode; subtitle?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="kit-page-header">
      <div className="kit-page-header-text">
        <h1 className="kit-page-title">{title}</h1>
        {subtitle && <p className="kit-page-subtitle">{subtitle}</p>}
      </div>
      {actions && <div className="kit-page-header-actions">{actions}</div>}
    </header>
  );
}

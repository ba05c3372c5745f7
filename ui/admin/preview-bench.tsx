// A preview bench of the operator area: a titled card with one button per preview, and the preview
// that is open, drawn by the caller.
import type { ReactNode } from 'react';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';

export interface BenchEntry<Name extends string> {
  name: Name;
  label: string;
}

export interface PreviewBenchProps<Name extends string> {
  title: string;
  subtitle: string;
  entries: readonly BenchEntry<Name>[];
  onOpen(name: Name): void;
  children?: ReactNode;
}

export function PreviewBench<Name extends string>({ title, subtitle, entries, onOpen, children }: PreviewBenchProps<Name>) {
  return (
    <Card className="operator-bench">
      <h2 className="operator-section-title">{title}</h2>
      <p className="operator-bench-subtitle">{subtitle}</p>
      <div className="operator-bench-buttons">
        {entries.map((entry) => (
          <Button key={entry.name} variant="secondary" label={entry.label} onClick={() => onOpen(entry.name)} />
        ))}
      </div>
      {children}
    </Card>
  );
}

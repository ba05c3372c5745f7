// Output text as the service writes it: "- " bullets, short lines ending with ":" as headings, other
// lines as paragraphs, and blank lines as gaps between groups. Everything is drawn as text.
import { classNames } from '../../base/kit/class-names';

export type SummaryItemKind = 'bullet' | 'heading' | 'paragraph';

export interface SummaryItem {
  kind: SummaryItemKind;
  text: string;
  /** A blank line came before it, after an earlier item. */
  gapBefore: boolean;
}

const HEADING_MAX_CHARS = 60;

function kindOf(line: string): SummaryItemKind {
  if (line.startsWith('- ')) return 'bullet';
  if (line.endsWith(':') && [...line].length <= HEADING_MAX_CHARS) return 'heading';
  return 'paragraph';
}

export function summaryItems(text: string): SummaryItem[] {
  const items: SummaryItem[] = [];
  let gap = false;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '') {
      gap = items.length > 0;
      continue;
    }
    const kind = kindOf(line);
    items.push({ kind, text: kind === 'bullet' ? line.slice(2).trim() : line, gapBefore: gap });
    gap = false;
  }
  return items;
}

export function SummaryText({ text }: { text: string }) {
  return (
    <div className="summary-text">
      {summaryItems(text).map((item, index) => (
        <p key={index} className={classNames(`summary-${item.kind}`, item.gapBefore && 'summary-gap')}>
          {item.kind === 'bullet' && (
            <span className="summary-bullet-mark" aria-hidden="true">
              •
            </span>
          )}
          {item.kind === 'heading' ? <strong>{item.text}</strong> : <span>{item.text}</span>}
        </p>
      ))}
    </div>
  );
}

// The tab list of a ready meeting. It reads right to left, so the arrow keys move against their
// pictures: ArrowLeft goes to the next tab. A tab once shown stays mounted, hidden, while the page is
// open, so what the user typed or left open in it (a search, an edit, an offer) is there on return.
import { type KeyboardEvent, type ReactNode, useId, useRef } from 'react';
import { uiStrings } from '../../base/strings/ui-strings';

export interface MeetingTab<Key extends string> {
  key: Key;
  label: string;
  panel: ReactNode;
}

/** The tab a key press selects, or null when the key does not move. */
export function tabAfterKey(key: string, index: number, count: number): number | null {
  switch (key) {
    case 'ArrowLeft':
      return Math.min(index + 1, count - 1);
    case 'ArrowRight':
      return Math.max(index - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export interface MeetingTabsProps<Key extends string> {
  tabs: readonly MeetingTab<Key>[];
  active: Key;
  onSelect(key: Key): void;
  /** The panel's text direction and language: the meeting's own. */
  dir: 'rtl' | 'ltr';
  lang: string;
}

export function MeetingTabs<Key extends string>({ tabs, active, onSelect, dir, lang }: MeetingTabsProps<Key>) {
  const baseId = useId();
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const activeIndex = Math.max(
    tabs.findIndex((tab) => tab.key === active),
    0,
  );
  const onKeyDown = (event: KeyboardEvent) => {
    const next = tabAfterKey(event.key, activeIndex, tabs.length);
    if (next === null) return;
    event.preventDefault();
    onSelect(tabs[next]!.key);
    buttons.current[next]?.focus();
  };
  const shown = tabs[activeIndex];
  const visited = useRef(new Set<Key>());
  if (shown) visited.current.add(shown.key);
  return (
    <div className="meeting-tabs">
      <div role="tablist" aria-label={uiStrings.meetingDetail.tabsLabel} className="meeting-tab-list" onKeyDown={onKeyDown}>
        {tabs.map((tab, index) => (
          <button
            key={tab.key}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="tab"
            id={`${baseId}-${tab.key}`}
            aria-selected={index === activeIndex}
            aria-controls={`${baseId}-panel-${tab.key}`}
            tabIndex={index === activeIndex ? 0 : -1}
            className="meeting-tab"
            onClick={() => onSelect(tab.key)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {/* Laid out left to right so that its scroll bar stands at the window's edge, like the page's own. */}
      <div className="meeting-tab-scroll" dir="ltr">
        {tabs
          .filter((tab) => visited.current.has(tab.key))
          .map((tab) => (
            <div
              key={tab.key}
              role="tabpanel"
              id={`${baseId}-panel-${tab.key}`}
              aria-labelledby={`${baseId}-${tab.key}`}
              hidden={tab !== shown}
              dir={dir}
              lang={lang}
              data-clarity-mask="True"
            >
              {tab.panel}
            </div>
          ))}
      </div>
    </div>
  );
}

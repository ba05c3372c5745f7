import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { MeetingTabs } from './meeting-tabs';

function Page() {
  const [tab, setTab] = useState<'summary' | 'transcript'>('summary');
  const tabs = [
    { key: 'summary' as const, label: 'סיכום', panel: <p>הסיכום</p> },
    { key: 'transcript' as const, label: 'תמלול', panel: <input aria-label="חיפוש בתמלול" /> },
  ];
  return <MeetingTabs<'summary' | 'transcript'> tabs={tabs} active={tab} onSelect={setTab} dir="rtl" lang="he" />;
}

describe('the meeting tabs', () => {
  it('keep what was typed in a tab while another is shown, and show only the chosen one', () => {
    render(<Page />);
    expect(screen.queryByRole('textbox', { name: 'חיפוש בתמלול' })).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'תמלול' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'חיפוש בתמלול' }), { target: { value: 'תקציב' } });
    fireEvent.click(screen.getByRole('tab', { name: 'סיכום' }));
    expect(screen.getByRole('tabpanel', { name: 'סיכום' }).textContent).toBe('הסיכום');
    expect(screen.queryByRole('textbox', { name: 'חיפוש בתמלול' })).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'תמלול' }));
    expect((screen.getByRole('textbox', { name: 'חיפוש בתמלול' }) as HTMLInputElement).value).toBe('תקציב');
  });
});

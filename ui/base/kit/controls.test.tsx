import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ActionsMenu } from './actions-menu';
import { Alert } from './alert';
import { Button } from './button';
import { Field } from './field';
import { LevelMeter, levelPercent } from './level-meter';
import { Select } from './select';
import { StatusBadge } from './status-badge';
import { Switch } from './switch';

describe('LevelMeter', () => {
  it.each([
    [0, 0],
    [0.1, 14],
    [0.5, 70],
    [0.72, 100],
    [3, 100],
    [-1, 0],
  ])('level %d fills %d%%', (level, percent) => {
    expect(levelPercent(level)).toBe(percent);
  });

  it('exposes a meter and warns when silent', () => {
    render(<LevelMeter level={0.5} label="מיקרופון" silent />);
    const meter = screen.getByRole('meter', { name: 'מיקרופון' });
    expect(meter.getAttribute('aria-valuenow')).toBe('70');
    expect(screen.getByText(/לא נקלט שמע מהמיקרופון/)).toBeTruthy();
  });
});

describe('Select', () => {
  const options = (label: string) => [
    { value: 'a', label },
    { value: 'b', label: 'קצר' },
  ];

  it.each([
    ['x'.repeat(22), null],
    ['x'.repeat(23), 'x'.repeat(23)],
    [`  ${'x'.repeat(22)}  `, null],
  ])('an option of "%s" gives the tooltip %s', (label, tooltip) => {
    render(<Select aria-label="בחירה" value="a" options={options(label)} onChange={() => {}} />);
    expect(screen.getByRole('combobox', { name: 'בחירה' }).getAttribute('title')).toBe(tooltip);
  });

  it('keeps its own value when uncontrolled', () => {
    render(<Select aria-label="בחירה" defaultValue="b" options={options('y'.repeat(30))} />);
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect(select.value).toBe('b');
    fireEvent.change(select, { target: { value: 'a' } });
    expect(select.getAttribute('title')).toBe('y'.repeat(30));
  });
});

describe('Switch', () => {
  it.each([true, false])('a press when checked is %s asks for the opposite', (checked) => {
    const onChange = vi.fn();
    render(<Switch label="הפעלה" checked={checked} onChange={onChange} />);
    const control = screen.getByRole('switch', { name: /הפעלה/ });
    expect(control.getAttribute('aria-checked')).toBe(String(checked));
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledWith(!checked);
  });
});

describe('Field', () => {
  it.each([
    [{}, undefined],
    [{ hint: 'רמז' }, 'hint'],
    [{ error: 'שגיאה' }, 'error'],
    [{ hint: 'רמז', error: 'שגיאה' }, 'hint error'],
  ])('with %o describes the input by %s', (props, describedBy) => {
    render(<Field label="שם" {...props}>{(id, by) => <input id={id} aria-describedby={by} />}</Field>);
    const input = screen.getByRole('textbox', { name: 'שם' });
    const ids = input.getAttribute('aria-describedby')?.split(' ').map((id) => id.replace(/.*-/, ''));
    expect(ids?.join(' ')).toBe(describedBy);
  });

  it('marks optional and required fields and announces the error', () => {
    render(
      <>
        <Field label="הערה" optional>{(id) => <input id={id} />}</Field>
        <Field label="אימייל" required error="יש להזין כתובת">{(id) => <input id={id} />}</Field>
      </>,
    );
    expect(screen.getByText('- לא חובה')).toBeTruthy();
    expect(screen.getByLabelText('שדה חובה')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('יש להזין כתובת');
  });
});

describe('Button', () => {
  it('is disabled and busy while loading', () => {
    const onClick = vi.fn();
    render(<Button label="שמירה" loading onClick={onClick} />);
    const button = screen.getByRole('button', { name: 'שמירה' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.getAttribute('aria-busy')).toBe('true');
  });
});

describe('Alert', () => {
  it.each([
    ['error', 'alert'],
    ['warning', 'status'],
    ['info', 'status'],
    ['success', 'status'],
  ] as const)('tone %s is announced as %s', (tone, role) => {
    render(<Alert tone={tone} title="כותרת" />);
    expect(screen.getByRole(role)).toBeTruthy();
  });
});

describe('StatusBadge', () => {
  it.each([
    ['ready', null, 'מוכנה', 'kit-badge-success'],
    ['failed', 'no_audio', 'נכשלה - אין שמע', 'kit-badge-danger'],
    ['recording', null, 'מקליטה', 'kit-badge-recording'],
    ['deleted', null, 'נמחקה', 'kit-badge-muted'],
    ['transcribing', null, 'מתמללת', 'kit-badge-primary'],
    ['mystery', null, 'mystery', 'kit-badge-primary'],
  ])('%s', (status, code, label, tone) => {
    const { container } = render(<StatusBadge status={status} errorCode={code} />);
    expect(container.textContent).toBe(label);
    expect(container.firstElementChild?.className).toContain(tone);
  });
});

describe('ActionsMenu', () => {
  it('opens, runs a chosen item, skips a disabled one and closes on Escape or an outside press', () => {
    const rename = vi.fn();
    const remove = vi.fn();
    const pageClick = vi.fn();
    render(
      <div onClick={pageClick}>
        <ActionsMenu
          items={[
            { label: 'שינוי שם', action: rename },
            { label: 'מחיקה', action: remove, destructive: true, disabled: true, separatorBefore: true },
          ]}
        />
        <p>בחוץ</p>
      </div>,
    );
    const trigger = screen.getByRole('button', { name: 'פעולות' });
    fireEvent.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(pageClick).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('menuitem', { name: 'מחיקה' }));
    expect(remove).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('menuitem', { name: 'שינוי שם' }));
    expect(rename).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(trigger);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger);
    fireEvent.mouseDown(screen.getByText('בחוץ'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ActionsMenu } from './actions-menu';
import { ConfirmDialog } from './confirm-dialog';
import { Modal } from './modal';

function Page({ open, onClose, closeOnEscape }: { open: boolean; onClose: () => void; closeOnEscape?: boolean }) {
  return (
    <>
      <button type="button">opener</button>
      <Modal
        open={open}
        title="כותרת"
        onClose={onClose}
        closeOnEscape={closeOnEscape}
        body={<input aria-label="שדה" />}
        footer={<button type="button">אישור</button>}
      />
    </>
  );
}

describe('Modal', () => {
  it('shows nothing while closed', () => {
    render(<Page open={false} onClose={() => {}} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('takes focus when it opens and gives it back when it closes', () => {
    const { rerender } = render(<Page open={false} onClose={() => {}} />);
    const opener = screen.getByRole('button', { name: 'opener' });
    opener.focus();
    rerender(<Page open onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'כותרת' });
    expect(document.activeElement).toBe(dialog);
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    rerender(<Page open={false} onClose={() => {}} />);
    expect(document.activeElement).toBe(opener);
  });

  it('leaves alone a focus that is already inside', () => {
    function Focused() {
      return <Modal open title="t" onClose={() => {}} body={<input aria-label="auto" autoFocus />} />;
    }
    render(<Focused />);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'auto' }));
  });

  it('gives the focus back to its opener even when a child took it first', () => {
    function AutoFocused({ open }: { open: boolean }) {
      return (
        <>
          <button type="button">opener</button>
          <Modal open={open} title="t" onClose={() => {}} body={<input aria-label="auto" autoFocus />} />
        </>
      );
    }
    const { rerender } = render(<AutoFocused open={false} />);
    const opener = screen.getByRole('button', { name: 'opener' });
    opener.focus();
    rerender(<AutoFocused open />);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'auto' }));
    rerender(<AutoFocused open={false} />);
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('Escape with closeOnEscape %s closes %d times; the close button always does', (closeOnEscape, closes) => {
    const onClose = vi.fn();
    render(<Page open onClose={onClose} closeOnEscape={closeOnEscape} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(closes);
    fireEvent.click(screen.getByRole('button', { name: 'סגירת החלון' }));
    expect(onClose).toHaveBeenCalledTimes(closes + 1);
  });

  it('one Escape closes only the dialog or menu opened last, then the one under it', () => {
    const closed: string[] = [];
    function Stack({ open }: { open: string[] }) {
      return (
        <>
          <Modal open={open.includes('א')} title="א" onClose={() => closed.push('א')} />
          <Modal
            open={open.includes('ב')}
            title="ב"
            onClose={() => closed.push('ב')}
            body={<ActionsMenu label="פעולות" items={[{ label: 'פעולה', action: () => {} }]} />}
          />
        </>
      );
    }
    const { rerender } = render(<Stack open={['א', 'ב']} />);
    fireEvent.click(screen.getByRole('button', { name: 'פעולות' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(closed).toEqual([]);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toEqual(['ב']);
    rerender(<Stack open={['א']} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toEqual(['ב', 'א']);
  });

  it.each(['.kit-modal-overlay', '.kit-modal', '.kit-modal-footer button'])('a click on %s does not reach what holds the dialog', (target) => {
    const rowClicked = vi.fn();
    render(
      <div onClick={rowClicked}>
        <Page open onClose={() => {}} />
      </div>,
    );
    fireEvent.click(document.querySelector(target)!);
    expect(rowClicked).not.toHaveBeenCalled();
  });

  it('keeps Tab inside the panel', () => {
    render(<Page open onClose={() => {}} />);
    const close = screen.getByRole('button', { name: 'סגירת החלון' });
    const last = screen.getByRole('button', { name: 'אישור' });
    last.focus();
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it('pressing the overlay does not close it', () => {
    const onClose = vi.fn();
    render(<Page open onClose={onClose} />);
    fireEvent.mouseDown(document.querySelector('.kit-modal-overlay')!);
    fireEvent.click(document.querySelector('.kit-modal-overlay')!);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('ConfirmDialog', () => {
  it('puts the confirm button first and disables cancel while loading, yet Escape still cancels', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog open title="למחוק?" body="גוף" confirmLabel="מחיקה" destructive loading onConfirm={onConfirm} onCancel={onCancel} />,
    );
    const [confirm, cancel] = [...document.querySelectorAll('.kit-modal-footer button')] as HTMLButtonElement[];
    expect(confirm?.className).toContain('kit-button-destructive');
    expect(confirm?.getAttribute('aria-busy')).toBe('true');
    expect(cancel?.textContent).toBe('ביטול');
    expect(cancel?.disabled).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'סגירת החלון' }));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });
});

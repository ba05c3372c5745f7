import type { ReactNode } from 'react';
import { uiStrings } from '../strings/ui-strings';
import { Button } from './button';
import { DialogText } from './dialog-text';
import { Modal } from './modal';

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  body?: ReactNode;
  confirmLabel: ReactNode;
  cancelLabel?: ReactNode;
  destructive?: boolean;
  loading?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  open,
  title,
  body,
  confirmLabel,
  cancelLabel = uiStrings.common.cancel,
  destructive = false,
  loading = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  return (
    <Modal
      open={open}
      title={title}
      onClose={onCancel}
      body={body != null ? <DialogText text={body} /> : undefined}
      footer={
        <>
          <Button variant={destructive ? 'destructive' : 'primary'} loading={loading} label={confirmLabel} onClick={onConfirm} />
          <Button variant="secondary" disabled={loading} label={cancelLabel} onClick={onCancel} />
        </>
      }
    />
  );
}

// The dialog that saves a meeting as a document or as its recording, in the format the user picks.
import { useEffect, useId, useState } from 'react';
import { Alert } from '../../base/kit/alert';
import { Button } from '../../base/kit/button';
import { Field } from '../../base/kit/field';
import { Modal } from '../../base/kit/modal';
import { Select } from '../../base/kit/select';
import type { ShowToast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import type { PdfScope } from '../../base/api/records';
import { exportFailureText, exportMeeting, MEETING_EXPORT_FORMATS, type MeetingExportFormat } from './export-meeting';
import { PdfLogoOption, usePdfLogo } from './pdf-logo-option';
import './exports.css';

const texts = uiStrings.meetingDetail;

const FORMAT_LABELS: Record<MeetingExportFormat, string> = {
  docx: texts.exportDocx,
  pdf: texts.exportPdf,
  txt: texts.exportTxt,
  srt: texts.exportSrt,
  wav: texts.exportWav,
};
const FORMAT_OPTIONS = MEETING_EXPORT_FORMATS.map((format) => ({ value: format, label: FORMAT_LABELS[format] }));
const SCOPE_OPTIONS = [
  { value: 'full', label: texts.exportPdfScopeFull },
  { value: 'tasks', label: texts.exportPdfScopeTasks },
];

export interface ExportDialogProps {
  open: boolean;
  meetingId: string;
  meetingTitle: string;
  onClose(): void;
  showToast: ShowToast;
}

export function ExportDialog({ open, meetingId, meetingTitle, onClose, showToast }: ExportDialogProps) {
  const [format, setFormat] = useState<MeetingExportFormat>('docx');
  const [scope, setScope] = useState<PdfScope>('full');
  const [includeLogo, setIncludeLogo] = useState(true);
  const [exporting, setExporting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const formId = useId();
  const logo = usePdfLogo(open && format === 'pdf');

  useEffect(() => {
    if (open) setFailure(null);
  }, [open]);

  const runExport = async () => {
    if (exporting) return;
    setExporting(true);
    setFailure(null);
    try {
      const pdf = { scope, includeLogo: includeLogo && logo.data?.has_logo === true };
      const saved = await exportMeeting(meetingId, meetingTitle, format, pdf);
      if (saved) {
        showToast(texts.exportSaved, 'success');
        onClose();
      }
    } catch (error) {
      setFailure(exportFailureText(format, error));
    } finally {
      setExporting(false);
    }
  };

  return (
    <Modal
      open={open}
      title={texts.exportTitle}
      onClose={onClose}
      closeOnEscape={!exporting}
      closeDisabled={exporting}
      body={
        <form
          id={formId}
          className="export-form"
          onSubmit={(event) => {
            event.preventDefault();
            void runExport();
          }}
        >
          <Field label={texts.exportFormat}>
            {(id, describedBy) => (
              <Select
                id={id}
                aria-describedby={describedBy}
                autoFocus
                value={format}
                options={FORMAT_OPTIONS}
                disabled={exporting}
                onChange={(event) => {
                  setFormat(event.target.value as MeetingExportFormat);
                  // The message was about the format left behind.
                  setFailure(null);
                }}
              />
            )}
          </Field>
          {format === 'pdf' && (
            <>
              <p className="export-pdf-hint">{texts.exportPdfHint}</p>
              <Field label={texts.exportPdfScope}>
                {(id, describedBy) => (
                  <Select
                    id={id}
                    aria-describedby={describedBy}
                    value={scope}
                    options={SCOPE_OPTIONS}
                    disabled={exporting}
                    onChange={(event) => setScope(event.target.value as PdfScope)}
                  />
                )}
              </Field>
              <PdfLogoOption logo={logo.data} checked={includeLogo} onCheckedChange={setIncludeLogo} />
            </>
          )}
          {failure && <Alert tone="error" body={failure} />}
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={uiStrings.common.export} loading={exporting} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={exporting} onClick={onClose} />
        </>
      }
    />
  );
}

// The page of "/import": choose or drop an audio or video file, name the meeting, and import it.
import { useQueryClient } from '@tanstack/react-query';
import { FileAudio, Upload } from 'lucide-react';
import { type ChangeEvent, type DragEvent, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { invalidateMeetingQueries } from '../../meetings';
import { EntityPicker } from '../../meetings';
import { useEntities } from '../../meetings';
import { bridge } from '../../base/bridge/bridge';
import { bridgeErrorCode, bridgeErrorMessage } from '../../base/bridge/errors';
import { isDesktop } from '../../base/bridge/shell';
import { framePorts } from '../frame-ports';
import { logDebug } from '../../base/diagnostics/debug-log';
import { Alert } from '../../base/kit/alert';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { Field } from '../../base/kit/field';
import { LtrNumber } from '../../base/kit/ltr-number';
import { PageHeader } from '../../base/kit/page-header';
import { TextInput } from '../../base/kit/text-input';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { extensionOf, fileSizeText, IMPORT_ACCEPT, IMPORT_EXTENSIONS, importErrorText, refusalOf, withoutExtension } from './import-rules';
import { blobSource, type ImportSource, pathSource } from './import-source';
import { type ImportStage, runImport } from './run-import';
import { beginImportActivity } from '../../update';
import './import-page.css';

const texts = uiStrings.import;
const MAX_TITLE_CHARACTERS = 200;
/** The dialog's window may still be closing; the page waits before it reads the file. */
const AFTER_DIALOG_MS = 350;

const STAGE_TEXT: Record<Exclude<ImportStage, 'idle'>, (percent: number) => string> = {
  hashing: (percent) => formatText(texts.uploading, { percent }),
  uploading: (percent) => formatText(texts.uploading, { percent }),
  verifying: () => texts.verifying,
  saving: () => texts.savingLocal,
};

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function ImportPage() {
  const navigate = useNavigate();
  const cache = useQueryClient();
  const [selection, setSelection] = useState<ImportSource | null>(null);
  const [title, setTitle] = useState('');
  const [entityId, setEntityId] = useState('');
  const [stage, setStage] = useState<ImportStage>('idle');
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const picking = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const entities = useEntities();
  const busy = stage !== 'idle';

  const select = (source: ImportSource) => {
    setError(null);
    setPercent(0);
    setSelection(source);
    setTitle((current) => current || withoutExtension(source.name));
  };

  const pickOnDesktop = async () => {
    if (picking.current) return;
    picking.current = true;
    try {
      const { openFile } = await import('../../base/bridge/plugins/dialog');
      // The filter is named by its formats, which read the same in any language.
      const formats = IMPORT_EXTENSIONS.map((extension) => extension.toUpperCase()).join(', ');
      const path = await openFile({ filters: [{ name: formats, extensions: IMPORT_EXTENSIONS }] });
      await wait(AFTER_DIALOG_MS);
      if (!path) return;
      const info = await bridge.importFileInfo(path);
      const refusal = refusalOf(info.extension, info.sizeBytes);
      if (refusal) setError(refusal);
      else select(pathSource(path, info));
    } catch (failure) {
      logDebug('import_pick_failed', { message: bridgeErrorMessage(failure), code: bridgeErrorCode(failure) });
      // The core refuses a file that is too large or not media with the same words as the page.
      setError(importErrorText(failure));
    } finally {
      picking.current = false;
    }
  };

  const takeFile = (file: File | undefined) => {
    setError(null);
    setPercent(0);
    if (!file) {
      setSelection(null);
      return;
    }
    const refusal = refusalOf(extensionOf(file.name), file.size);
    if (refusal) setError(refusal);
    else select(blobSource(file));
  };

  const choose = () => {
    if (busy) return;
    if (isDesktop()) void pickOnDesktop();
    else fileInput.current?.click();
  };

  const onInput = (event: ChangeEvent<HTMLInputElement>) => {
    takeFile(event.target.files?.[0]);
    event.target.value = '';
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(false);
    if (!busy) takeFile(event.dataTransfer.files[0]);
  };

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    if (busy) return;
    event.dataTransfer.dropEffect = 'copy';
    setDragOver(true);
  };

  const start = async () => {
    if (!selection || busy) return;
    setError(null);
    const release = beginImportActivity();
    try {
      const outcome = await runImport({ source: selection, title, entityId }, (next, value) => {
        setStage(next);
        setPercent(value);
      });
      await invalidateMeetingQueries(outcome.meetingId, cache);
      if (outcome.localCopy === 'failed') framePorts.recording.getState().showToast('import_local_copy_failed');
      else if (isDesktop() && outcome.localCopy === 'none') framePorts.recording.getState().showToast('import_no_local_copy');
      navigate('/');
    } catch (failure) {
      setError(importErrorText(failure));
      setStage('idle');
    } finally {
      release();
    }
  };

  return (
    <div className="import-page">
      <PageHeader title={texts.title} subtitle={texts.body} />
      <Card className="import-card">
        <button
          type="button"
          className="import-drop-zone"
          data-drag-over={dragOver}
          disabled={busy}
          onClick={choose}
          onDragOver={onDragOver}
          onDragLeave={() => setDragOver(false)}
          onDrop={onDrop}
        >
          {selection ? (
            <>
              <FileAudio size={32} aria-hidden="true" />
              <span className="import-file-name">{selection.name}</span>
              <LtrNumber>{fileSizeText(selection.size)}</LtrNumber>
            </>
          ) : (
            <>
              <Upload size={32} aria-hidden="true" />
              <span>{texts.dropHint}</span>
              <span className="import-allowed">{texts.allowed}</span>
            </>
          )}
        </button>
        <input ref={fileInput} type="file" hidden accept={IMPORT_ACCEPT} onChange={onInput} />
        <Field label={texts.meetingName}>
          {(id, describedBy) => (
            <TextInput
              id={id}
              aria-describedby={describedBy}
              value={title}
              maxLength={MAX_TITLE_CHARACTERS}
              disabled={busy}
              onChange={(event) => setTitle(event.target.value)}
            />
          )}
        </Field>
        <Field label={uiStrings.recording.entity}>
          {(id, describedBy) => (
            <EntityPicker
              id={id}
              aria-describedby={describedBy}
              entities={entities.data ?? []}
              value={entityId}
              onChange={setEntityId}
              disabled={busy || entities.isLoading}
            />
          )}
        </Field>
        <p className="import-notice">{texts.mixedNotice}</p>
        {error && (
          <div className="import-error" dir="auto">
            <Alert tone="error" body={error} />
          </div>
        )}
        {stage !== 'idle' && (
          <div className="import-progress">
            <p>
              {STAGE_TEXT[stage](percent)} <LtrNumber>{`${percent}%`}</LtrNumber>
            </p>
            <div className="import-progress-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
              <div style={{ width: `${percent}%` }} />
            </div>
          </div>
        )}
        <Button block label={texts.start} loading={busy} disabled={!selection} onClick={() => void start()} />
      </Card>
    </div>
  );
}

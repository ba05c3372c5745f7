// The recovery dialog as the designers drew it, from the recovery texts: recovery itself asks no
// question today, so this picture lives only in the operator's previews.
import { History } from 'lucide-react';
import { Button } from '../base/kit/button';
import { LtrNumber } from '../base/kit/ltr-number';
import { Modal } from '../base/kit/modal';
import { formatDuration, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';

const texts = uiStrings.recovery;

export function RecoveryPreviewDialog({ startedAt, savedSeconds, onClose }: { startedAt: string; savedSeconds: number; onClose(): void }) {
  const [beforeTime, afterTime] = texts.startedAt.split('{time}');
  return (
    <Modal
      open
      title={texts.title}
      onClose={onClose}
      titleAbove={
        <span className="capture-prompt-icon">
          <History size={28} aria-hidden="true" />
        </span>
      }
      body={
        <div className="operator-recovery">
          <p className="kit-dialog-text">{texts.body}</p>
          <ul className="operator-recovery-facts">
            <li>
              {beforeTime}
              <LtrNumber>{startedAt}</LtrNumber>
              {afterTime}
            </li>
            <li>{formatText(texts.savedDuration, { duration: formatDuration(savedSeconds) })}</li>
            <li>
              {texts.validChannels}: {texts.channelsMicAndSystem}
            </li>
          </ul>
        </div>
      }
      footer={
        <>
          <Button label={texts.recoverAndProcess} onClick={onClose} />
          <Button variant="secondary" label={texts.discard} onClick={onClose} />
        </>
      }
    />
  );
}

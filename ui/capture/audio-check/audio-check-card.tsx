// The home screen's offer of the audio check, until the user closes it once.
import { AudioLines } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { hostOs } from '../../base/diagnostics/host';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { uiStrings } from '../../base/strings/ui-strings';
import { AudioCheck } from './audio-check';
import type { AudioCheckClosing, AudioCheckStatus } from './audio-check-rules';
import { reportAudioCheck } from './report-audio-check';
import './audio-check.css';

const texts = uiStrings.audioCheck;

export function AudioCheckCard({ onClose }: { onClose: (value: AudioCheckClosing) => void }) {
  const [started, setStarted] = useState(false);
  const [finished, setFinished] = useState(false);
  const [failed, setFailed] = useState(false);
  const shownReported = useRef(false);
  const os = hostOs();
  const report = (status: AudioCheckStatus) => reportAudioCheck(status, os, 'home');

  useEffect(() => {
    if (shownReported.current) return;
    shownReported.current = true;
    report('shown');
    // Reported once, on the first display.
  }, []);

  const close = (value: AudioCheckClosing) => {
    report(value === 'dismissed' && !started ? 'skipped' : 'closed');
    onClose(value);
  };
  const start = () => {
    report('started');
    setStarted(true);
  };

  return (
    <Card className="audio-check-card">
      <div className="audio-check-card-heading">
        <AudioLines size={22} aria-hidden="true" />
        <h2>{texts.title}</h2>
      </div>
      {!started ? (
        <>
          <p className="audio-check-line">{texts.body}</p>
          <div className="audio-check-actions">
            <Button label={texts.start} onClick={start} />
            <Button variant="text" label={texts.later} onClick={() => close('dismissed')} />
          </div>
        </>
      ) : (
        <AudioCheck mac={os === 'macos'} onEvent={report} onFinish={() => setFinished(true)} onFailedChange={setFailed} />
      )}
      {finished && <Button label={texts.close} onClick={() => close('done')} />}
      {failed && !finished && (
        <div className="audio-check-after-failure">
          <p className="audio-check-line">{texts.afterFailure}</p>
          <Button variant="text" label={texts.close} onClick={() => close('dismissed')} />
        </div>
      )}
    </Card>
  );
}

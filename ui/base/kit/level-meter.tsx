import { uiStrings } from '../strings/ui-strings';

/** Speech rarely peaks near full scale, so the bar fills at 1/1.4 of it. */
const LEVEL_GAIN = 140;

export function levelPercent(level: number): number {
  return Math.max(0, Math.min(100, Math.round(level * LEVEL_GAIN)));
}

export function LevelMeter({ level, label, silent = false }: { level: number; label: string; silent?: boolean }) {
  const percent = levelPercent(level);
  return (
    <div className="kit-level">
      <div className="kit-level-caption">
        <span>{label}</span>
        {silent && <span className="kit-level-silent">{uiStrings.settings.audio.testFailedMic}</span>}
      </div>
      <div
        className="kit-level-bar"
        role="meter"
        aria-label={label}
        aria-valuenow={percent}
        aria-valuemin={0}
        aria-valuemax={100}
        data-silent={silent}
      >
        <div className="kit-level-fill" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

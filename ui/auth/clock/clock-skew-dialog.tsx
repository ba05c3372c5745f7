// The dialog that tells the user how far off the computer's clock is and how to set it.
import { openUrl } from '../../base/bridge/plugins/opener';
import { bridgeErrorMessage } from '../../base/bridge/errors';
import { logDebug } from '../../base/diagnostics/debug-log';
import { hostOs } from '../../base/diagnostics/host';
import { Button } from '../../base/kit/button';
import { Modal } from '../../base/kit/modal';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { checkClockSkew, clockSkewStore, dateSettingsUrl } from './clock-skew';

const strings = uiStrings.clockSkew;

/** The skew as the dialog says it: minutes below an hour, else whole hours. */
export function skewAmountText(skewMs: number): string {
  const minutes = Math.round(Math.abs(skewMs) / 60_000);
  if (minutes < 60) return formatText(strings.minutes, { n: minutes });
  const hours = Math.round(minutes / 60);
  return hours === 1 ? strings.oneHour : formatText(strings.hours, { n: hours });
}

function stepsFor(os: ReturnType<typeof hostOs>): readonly string[] {
  if (os === 'macos') return strings.macSteps;
  if (os === 'linux') return strings.stepsLinux;
  return strings.windowsSteps;
}

export function ClockSkewDialog() {
  const { skewMs, open, checking, dismiss } = clockSkewStore();
  const os = hostOs();
  const settingsUrl = dateSettingsUrl(os);
  const openSettings = () => {
    if (settingsUrl) openUrl(settingsUrl).catch((error: unknown) => logDebug('clock_settings_open_failed', bridgeErrorMessage(error)));
  };
  return (
    <Modal
      open={open && skewMs !== null}
      title={strings.title}
      onClose={dismiss}
      body={
        <>
          <p className="clock-skew-body">{formatText(strings.body, { amount: skewAmountText(skewMs ?? 0) })}</p>
          <p>{strings.stepsTitle}</p>
          <ol>
            {stepsFor(os).map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
        </>
      }
      footer={
        <>
          {settingsUrl && <Button label={strings.openSettings} onClick={openSettings} />}
          <Button variant="secondary" label={strings.recheck} loading={checking} onClick={() => void checkClockSkew()} />
        </>
      }
    />
  );
}

// The General card: theme, the meeting-ready e-mail, e-mail updates, launch at login, start
// minimised and the debug console.
import { Monitor, Moon, Sun } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { useMeetingReadyEmail, useSaveMeetingReadyEmail } from '../../base/api/meeting-ready-email';
import { authStore } from '../../auth/auth-store';
import { SWITCH_CONSENT_TEXT, useMarketingConsent, useSaveMarketingConsent } from '../../onboarding/marketing-consent';
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';
import { debugConsoleOffered, isDebugSessionActive, setDebugConsoleEnabled } from '../../base/diagnostics/debug-log';
import { Card } from '../../base/kit/card';
import { Switch } from '../../base/kit/switch';
import { uiStrings } from '../../base/strings/ui-strings';
import type { ThemePreference } from '../../base/theme/theme';
import { useTheme } from '../../base/theme/theme-provider';
import {
  AUTOSTART_SETTING,
  alignLoginItem,
  isStorePackaged,
  loadLoginItem,
  START_MINIMIZED_SETTING,
  switchLoginItem,
} from './launch-at-login';
import type { SettingsReport } from '../../base/kit/settings-report';
import { useSetting } from './use-setting';

const texts = uiStrings.settings.general;

const THEME_CHOICES: { value: ThemePreference; label: string; description: string; Icon: typeof Sun }[] = [
  { value: 'light', label: texts.themeLight, description: texts.themeLightDescription, Icon: Sun },
  { value: 'dark', label: texts.themeDark, description: texts.themeDarkDescription, Icon: Moon },
  { value: 'system', label: texts.themeSystem, description: texts.themeSystemDescription, Icon: Monitor },
];

function ThemeChoice({ report }: { report: SettingsReport }) {
  const { themeState, setPreference } = useTheme();
  const choose = (preference: ThemePreference) =>
    setPreference(preference).catch(() => report(texts.saveFailed, 'error'));
  return (
    <div className="settings-row">
      <p className="settings-row-label" id="settings-theme-label">
        {texts.theme}
      </p>
      <p className="settings-hint">{texts.themeHint}</p>
      <div className="settings-theme-choices" role="radiogroup" aria-labelledby="settings-theme-label">
        {THEME_CHOICES.map(({ value, label, description, Icon }) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={themeState.preference === value}
            aria-label={description}
            title={description}
            className="settings-theme-choice"
            onClick={() => void choose(value)}
          >
            <Icon size={20} aria-hidden="true" />
            <span>{label}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function MeetingReadyEmail({ report }: { report: SettingsReport }) {
  const answer = useMeetingReadyEmail();
  const save = useSaveMeetingReadyEmail();
  if (typeof answer.data !== 'boolean') return null;
  const shown = save.isPending && save.variables !== undefined ? save.variables : answer.data;
  return (
    <Switch
      label={texts.meetingReadyEmail}
      hint={texts.meetingReadyEmailHint}
      checked={shown}
      onChange={(on) => save.mutate(on, { onError: () => report(texts.saveFailed, 'error') })}
    />
  );
}

/** The e-mail updates consent: shown once the newest consent has been read; each change adds a consent. */
function MarketingEmail({ report }: { report: SettingsReport }) {
  const userId = useStore(authStore, (state) => state.session?.user.id ?? null);
  const consent = useMarketingConsent(userId);
  const save = useSaveMarketingConsent(userId);
  if (!consent.isSuccess) return null;
  const shown = save.isPending ? save.variables.granted : consent.data?.granted === true;
  const change = (granted: boolean) => {
    if (save.isPending) return;
    save.mutate({ granted, text: SWITCH_CONSENT_TEXT }, { onError: () => report(texts.saveFailed, 'error') });
  };
  return <Switch label={texts.marketingEmail} hint={texts.marketingEmailHint} checked={shown} onChange={change} />;
}

/** Whether the login-item switches may show: once the build is known not to be store-packaged. */
function useNotStorePackaged(): boolean {
  const [notPackaged, setNotPackaged] = useState(!isDesktop());
  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    void isStorePackaged().then(async (packaged) => {
      if (!mounted || packaged) return;
      setNotPackaged(true);
      // The user may have changed the login item outside the application; the choice here wins.
      const stored = await bridge.getSetting(AUTOSTART_SETTING).catch(() => null);
      await alignLoginItem(stored, await loadLoginItem()).catch(() => {});
    });
    return () => {
      mounted = false;
    };
  }, []);
  return notPackaged;
}

function StartupSwitches({ report }: { report: SettingsReport }) {
  const [autostart, setAutostart] = useSetting(AUTOSTART_SETTING, 'true');
  const [startMinimized, setStartMinimized] = useSetting(START_MINIMIZED_SETTING, 'false');

  const switchAutostart = async (on: boolean) => {
    try {
      if (isDesktop() && !(await isStorePackaged())) await switchLoginItem(on, await loadLoginItem());
      await setAutostart(on ? 'true' : 'false');
    } catch {
      report(texts.saveFailed, 'error');
    }
  };
  const switchStartMinimized = (on: boolean) =>
    setStartMinimized(on ? 'true' : 'false').catch(() => report(texts.saveFailed, 'error'));

  return (
    <>
      <Switch label={texts.autostart} hint={texts.autostartHint} checked={autostart === 'true'} onChange={(on) => void switchAutostart(on)} />
      <Switch
        label={texts.startMinimized}
        hint={texts.startMinimizedHint}
        checked={startMinimized === 'true'}
        onChange={(on) => void switchStartMinimized(on)}
      />
    </>
  );
}

function DebugConsoleSwitch() {
  const email = useStore(authStore, (state) => state.session?.user.email ?? '');
  const [on, setOn] = useState(isDebugSessionActive);
  const change = (next: boolean) => {
    setOn(next);
    void setDebugConsoleEnabled(email, next).catch(() => setOn(isDebugSessionActive()));
  };
  return <Switch label={texts.debugConsole} hint={texts.debugConsoleHint} checked={on} onChange={change} />;
}

export function GeneralCard({ report }: { report: SettingsReport }) {
  const showStartup = useNotStorePackaged();
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.general}</h2>
      <ThemeChoice report={report} />
      <MeetingReadyEmail report={report} />
      <MarketingEmail report={report} />
      {showStartup && <StartupSwitches report={report} />}
      {debugConsoleOffered() && <DebugConsoleSwitch />}
    </Card>
  );
}

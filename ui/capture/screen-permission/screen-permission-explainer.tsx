// On a Mac the system sound comes through screen capture, whose permission macOS asks for in words
// about recording the screen; this explains, once, that only the sound is recorded, asks for it, and
// offers a relaunch since macOS applies it only then. Other systems have no such permission.
import { useEffect, useRef, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';
import { hostOs, screenCapturePrivacySettingsUrl } from '../../base/diagnostics/host';
import { Button } from '../../base/kit/button';
import { Modal } from '../../base/kit/modal';
import { uiStrings } from '../../base/strings/ui-strings';
import './screen-permission-explainer.css';

const texts = uiStrings.screenPermission;
export const EXPLAINED_SETTING = 'screenPermission.explained';

type View = 'closed' | 'explain' | 'after';

/** Shared by every explainer of the page: it is shown at most once per run. */
let explainedThisRun = false;

/** For tests: a fresh page run. */
export function resetExplainedThisRun(): void {
  explainedThisRun = false;
}

const applies = () => isDesktop() && hostOs() === 'macos';
const granted = () => bridge.screenRecordingGranted();

export interface ScreenPermissionExplainerProps {
  requested: boolean;
  onDone: (allowed: boolean) => void;
}

export function ScreenPermissionExplainer({ requested, onDone }: ScreenPermissionExplainerProps) {
  const [view, setView] = useState<View>('closed');
  const mounted = useRef(true);
  const latest = useRef({ requested, onDone });
  latest.current = { requested, onDone };

  const show = () => {
    explainedThisRun = true;
    bridge.setSetting(EXPLAINED_SETTING, 'true').catch(() => {});
    setView('explain');
  };

  const close = (allowed: boolean) => {
    setView('closed');
    if (latest.current.requested) latest.current.onDone(allowed);
  };

  useEffect(() => {
    mounted.current = true;
    if (applies() && !explainedThisRun) {
      void (async () => {
        if ((await bridge.getSetting(EXPLAINED_SETTING)) !== null) return;
        if (!(await granted()) && mounted.current && !explainedThisRun) show();
      })().catch(() => {});
    }
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!requested) return;
    if (!applies() || explainedThisRun) {
      onDone(true);
      return;
    }
    granted()
      .then((allowed) => {
        if (allowed || explainedThisRun) latest.current.onDone(true);
        else show();
      })
      .catch(() => latest.current.onDone(true));
    // Each request is answered once.
  }, [requested]);

  const requestAccess = async () => {
    const allowed = await bridge.requestScreenRecordingAccess().catch(() => false);
    if (allowed) close(true);
    else setView('after');
  };

  const openSettings = async () => {
    const url = screenCapturePrivacySettingsUrl();
    if (url) {
      const { openUrl } = await import('../../base/bridge/plugins/opener');
      await openUrl(url).catch(() => {});
    }
    close(false);
  };

  const reopen = async () => {
    const snapshot = await bridge.snapshot().catch(() => null);
    if (snapshot && snapshot.state !== 'idle') {
      close(false);
      return;
    }
    const { relaunch } = await import('../../base/bridge/plugins/process');
    await relaunch().catch(() => {});
  };

  if (view === 'explain') {
    return (
      <Modal
        open
        title={<span className="screen-permission-title">{texts.title}</span>}
        body={texts.body}
        onClose={() => close(false)}
        footer={
          <>
            <Button label={texts.continue} onClick={() => void requestAccess()} />
            <Button variant="secondary" label={texts.later} onClick={() => close(true)} />
          </>
        }
      />
    );
  }
  if (view === 'after') {
    return (
      <Modal
        open
        title={texts.afterTitle}
        body={texts.afterBody}
        onClose={() => close(false)}
        footer={
          <>
            <Button label={texts.openSettings} onClick={() => void openSettings()} />
            <Button variant="secondary" label={texts.reopen} onClick={() => void reopen()} />
            <Button variant="text" label={texts.later} onClick={() => close(true)} />
          </>
        }
      />
    );
  }
  return null;
}

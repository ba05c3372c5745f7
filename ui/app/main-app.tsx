// The main window's frame: the screens by session state, the routes, the overlays above them, and
// the effects that tie the session to the core and to incoming links.
import { useQueryClient } from '@tanstack/react-query';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Navigate, Route, Routes, useLocation, useNavigate } from 'react-router';
import { authStore, setMeetingCacheClearer } from '../auth/auth-store';
import { logAuthDiagnostic } from '../base/api/auth-diagnostics';
import { currentSession } from '../base/api/auth-client';
import { restoreStoredSession } from '../auth/session-storage';
import { ResetPasswordRequestPage, SignInPage, VerifyEmailPage } from '../auth/sign-in-pages';
import { checkClockSkew } from '../auth/clock/clock-skew';
import { ClockSkewDialog } from '../auth/clock/clock-skew-dialog';
import { type ConsentQuestion, handleIncomingLinks, type LinkHost } from '../meetings/links/handle-links';
import { listenForLinks } from '../meetings/links/link-listeners';
import { clearMeetingCaches } from '../meetings/cache/meeting-cache';
import { claimAttribution } from '../reports/attribution';
import { startInstallFunnel } from '../reports/install-funnel';
import { bridge } from '../base/bridge/bridge';
import type { WidgetDiscardRequest } from '../base/bridge/events';
import { isDesktop } from '../base/bridge/shell';
import { ConfirmDialog } from '../base/kit/confirm-dialog';
import { LoadingState } from '../base/kit/loading-state';
import { Toast } from '../base/kit/toast';
import { uiStrings } from '../base/strings/ui-strings';
import { LayoutFrame } from './layout-frame';
import { useCoreEvents, useDurationCapWatch, useSignedInCapture } from './capture-wiring';
import { FirstScreenMark } from './first-screen';
import { createFrameActions } from './frame-actions';
import { QuitConfirmation, type QuitConfirmationState } from './frame-overlays';
import { framePorts } from '../capture/frame-ports';
import { NewRecordingRequestContext } from '../capture/new-recording-request';
import { MandatoryUpdateGate } from './update/mandatory-update-gate';
import { useUpdateChecks } from '../update/use-update-checks';

const CLOCK_CHECK_DELAY_MS = 2_000;
const ignore = () => {};
const HYDRATE_BOOT_DELAY_MS = 1_200;

// The signed-in screens and the dialogs only a signed-in user meets are chunks of their own: a
// signed-out window loads only the sign-in road.
const SignedInRoutes = lazy(() => import('./signed-in-routes').then((module) => ({ default: module.SignedInRoutes })));
const SignedInOverlays = lazy(() => import('./signed-in-overlays').then((module) => ({ default: module.SignedInOverlays })));

function SignedOutRoutes() {
  return (
    <Routes>
      <Route path="/signin" element={<SignInPage />} />
      <Route path="/signup" element={<SignInPage />} />
      <Route path="/verify-email" element={<VerifyEmailPage />} />
      <Route path="/reset-password" element={<ResetPasswordRequestPage />} />
      <Route path="*" element={<Navigate to="/signin" replace />} />
    </Routes>
  );
}

interface PendingQuestion extends ConsentQuestion {
  answer: (yes: boolean) => void;
}

function questionTexts(question: ConsentQuestion) {
  const auth = uiStrings.auth;
  if (question.kind === 'unrequested') return { title: auth.unrequestedLinkTitle, body: auth.unrequestedLinkBody, confirm: auth.unrequestedLinkConfirm };
  if (question.kind === 'switch_otp') return { title: auth.emailLinkConfirmTitle, body: auth.emailLinkConfirmBody, confirm: uiStrings.common.confirm };
  return { title: auth.accountSwitchTitle, body: auth.accountSwitchBody, confirm: auth.accountSwitchConfirm };
}

function AccountQuestion({ question }: { question: PendingQuestion | null }) {
  const texts = question ? questionTexts(question) : null;
  return (
    <ConfirmDialog
      open={question !== null}
      title={texts?.title}
      body={
        <>
          {texts?.body}
          {question?.email && (
            <>
              <br />
              <bdi dir="ltr">
                <strong>{question.email}</strong>
              </bdi>
            </>
          )}
        </>
      }
      confirmLabel={texts?.confirm}
      cancelLabel={uiStrings.common.cancel}
      onConfirm={() => question?.answer(true)}
      onCancel={() => question?.answer(false)}
    />
  );
}

type NavigateTo = (path: string, options?: { replace?: boolean }) => void;

/** Looks for a session that became available after the store settled signed out. */
function useSessionHydration(navigate: NavigateTo) {
  const location = useLocation();
  const path = useRef(location.pathname);
  path.current = location.pathname;
  useEffect(() => {
    if (!isDesktop()) return;
    let running = false;
    const attempt = async (source: 'boot' | 'focus' | 'visibility') => {
      const { loading, session } = authStore.getState();
      if (running || loading || session) return;
      running = true;
      try {
        logAuthDiagnostic(`auth_hydrate_attempt source=${source} path=${path.current}`);
        const found = (await currentSession()) ?? (await restoreStoredSession());
        if (!found) {
          logAuthDiagnostic(`auth_hydrate_empty source=${source}`);
          return;
        }
        logAuthDiagnostic(`auth_hydrate_ok source=${source} user=${found.user.id}`);
        authStore.getState().setSession(found);
        void authStore.getState().refreshMe();
        navigate('/', { replace: true });
      } finally {
        running = false;
      }
    };
    const onFocus = () => void attempt('focus');
    const onVisible = () => document.visibilityState === 'visible' && void attempt('visibility');
    const boot = setTimeout(() => void attempt('boot'), HYDRATE_BOOT_DELAY_MS);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearTimeout(boot);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [navigate]);
}

/**
 * The router's navigate changes with every location; the frame's listeners live as long as the
 * frame, so they take one that stays the same and always reaches the current router.
 */
function useStableNavigate(): NavigateTo {
  const navigate = useNavigate();
  const latest = useRef(navigate);
  latest.current = navigate;
  return useCallback<NavigateTo>((path, options) => void latest.current(path, options), []);
}

export function MainApp() {
  const { session, loading, me } = authStore();
  const navigate = useStableNavigate();
  const location = useLocation();
  const cache = useQueryClient();
  const [question, setQuestion] = useState<PendingQuestion | null>(null);
  // The question on screen, for a newer link's question to replace: the older link is declined
  // then, so that its handling ends instead of waiting for an answer that cannot come.
  const openQuestion = useRef<PendingQuestion | null>(null);
  const showQuestion = useCallback((shown: PendingQuestion | null) => {
    openQuestion.current = shown;
    setQuestion(shown);
  }, []);
  const [refusal, setRefusal] = useState<string | null>(null);
  const userId = session?.user.id ?? null;
  const path = useRef(location.pathname);
  path.current = location.pathname;

  useEffect(() => {
    setMeetingCacheClearer(() => clearMeetingCaches(cache));
    void authStore.getState().initialise();
  }, [cache]);

  // The install's opens are counted once the first screen is up: their report is no part of what
  // the user waits for at start.
  useEffect(() => (loading ? undefined : startInstallFunnel()), [loading]);

  const profileId = me?.profile.id ?? null;
  useEffect(() => {
    if (profileId) void claimAttribution();
  }, [profileId]);

  useEffect(() => {
    const timer = setTimeout(() => void checkClockSkew(), CLOCK_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [userId]);

  useUpdateChecks(userId, loading);

  useEffect(() => {
    if (!isDesktop()) return;
    bridge.setSignedIn(userId !== null).catch((error: unknown) => console.error('set_signed_in_failed', error));
  }, [userId]);

  useEffect(() => {
    if (!isDesktop()) return;
    const host: LinkHost = {
      navigate: (to, options) => navigate(to, options),
      currentPath: () => path.current,
      ask: (asked) =>
        new Promise<boolean>((resolve) => {
          openQuestion.current?.answer(false);
          showQuestion({ ...asked, answer: resolve });
        }),
      refuseDuringRecording: () => setRefusal(uiStrings.auth.accountSwitchDuringRecording),
    };
    return listenForLinks((texts, source) => void handleIncomingLinks(texts, source, host));
  }, [navigate, showQuestion]);

  useSessionHydration(navigate);

  const [meetingEndedOpen, setMeetingEndedOpen] = useState(false);
  const [newRecordingOpen, setNewRecordingOpen] = useState(false);
  const openNewRecording = useCallback(() => setNewRecordingOpen(true), []);
  const [quit, setQuit] = useState<QuitConfirmationState>({ open: false, kind: 'recording', quitting: false });
  const quitting = useRef(false);
  const [widgetDiscard, setWidgetDiscard] = useState<WidgetDiscardRequest | null>(null);
  const [widgetCrash, setWidgetCrash] = useState<string | null>(null);
  const [keyMismatch, setKeyMismatch] = useState(false);
  const snapshot = useStore(framePorts.recording, (state) => state.snapshot);
  const stopping = useStore(framePorts.recording, (state) => state.stopping);
  const actions = useMemo(
    () => createFrameActions({ ports: framePorts, navigate: (to) => navigate(to), closeMeetingEndedPrompt: () => setMeetingEndedOpen(false) }),
    [navigate],
  );

  useSignedInCapture(
    userId,
    useCallback(() => setKeyMismatch(true), []),
  );
  useDurationCapWatch(actions.finishActiveRecording);
  useEffect(() => {
    if (snapshot === null) setMeetingEndedOpen(false);
  }, [snapshot]);

  const requestQuit = async () => {
    await bridge.showMainWindow().catch(ignore);
    const kind = actions.quitKind();
    if (kind) setQuit((shown) => ({ ...shown, open: true, kind }));
    else await actions.quitNow();
  };
  const confirmQuit = () => {
    if (quitting.current) return;
    quitting.current = true;
    setQuit((shown) => ({ ...shown, quitting: true }));
    void actions.quitNow().finally(() => {
      quitting.current = false;
      setQuit((shown) => ({ ...shown, quitting: false }));
    });
  };

  useCoreEvents({
    actions,
    openMeetingEndedPrompt: () => setMeetingEndedOpen(true),
    openNewRecordingDialog: openNewRecording,
    requestQuit: () => void requestQuit(),
    showStoppedMeeting: () => {
      void bridge
        .showMainWindow()
        .catch(ignore)
        .then(() => navigate('/'));
    },
    requestWidgetDiscard: setWidgetDiscard,
    reportWidgetCrash: () => setWidgetCrash(uiStrings.errors.widgetCrashed),
  });

  // A question still open once the store has settled with nobody signed in is answered no.
  useEffect(() => {
    if (!loading && !session && question && question.kind !== 'unrequested') {
      showQuestion(null);
      question.answer(false);
    }
  }, [loading, session, question, showQuestion]);

  const answered = question && {
    ...question,
    answer: (yes: boolean) => {
      showQuestion(null);
      question.answer(yes);
    },
  };

  const quitOverlays = (
    <>
      <QuitConfirmation state={quit} onConfirm={confirmQuit} onCancel={() => setQuit((shown) => ({ ...shown, open: false }))} />
      <ClockSkewDialog />
      <MandatoryUpdateGate />
    </>
  );
  let view;
  if (loading) view = <LoadingState />;
  else if (session) {
    view = (
      <NewRecordingRequestContext.Provider value={openNewRecording}>
        <Suspense fallback={<LoadingState />}>
          <SignedInRoutes />
          <FirstScreenMark />
        </Suspense>
      </NewRecordingRequestContext.Provider>
    );
  }
  else {
    view = (
      <>
        <SignedOutRoutes />
        <FirstScreenMark />
      </>
    );
  }
  return (
    <LayoutFrame>
      {view}
      {session && !loading ? (
        <>
          <Suspense fallback={null}>
            <SignedInOverlays
              profileId={profileId}
              meetingEndedOpen={meetingEndedOpen && snapshot !== null}
              finishing={stopping}
              onFinishMeeting={() => void actions.finishActiveRecording('meeting_ended')}
              onKeepRecording={actions.keepRecording}
              newRecordingOpen={newRecordingOpen}
              onCloseNewRecording={() => setNewRecordingOpen(false)}
              widgetDiscard={widgetDiscard}
              onCloseWidgetDiscard={() => setWidgetDiscard(null)}
            />
          </Suspense>
          {widgetCrash && <Toast tone="error" message={widgetCrash} onDismiss={() => setWidgetCrash(null)} />}
          {keyMismatch && (
            <Toast tone="error" message={uiStrings.recording.recoveryKeyMismatch} onDismiss={() => setKeyMismatch(false)} />
          )}
          <AccountQuestion question={answered} />
          {refusal && <Toast tone="error" message={refusal} onDismiss={() => setRefusal(null)} />}
          {quitOverlays}
        </>
      ) : (
        <>
          <AccountQuestion question={answered} />
          {quitOverlays}
        </>
      )}
    </LayoutFrame>
  );
}

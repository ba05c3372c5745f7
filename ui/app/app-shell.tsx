// The main window's signed-in layout: the sidebar with the navigation beside a content column of
// status banners and the routed page. Linux windows keep their native title bar, so the layout
// draws none.
import { CircleHelp, Home, PanelRightClose, PanelRightOpen, Settings, ShieldCheck, Users } from 'lucide-react';
import { type ReactNode, useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { Link, Outlet, useLocation } from 'react-router';
import { DiscardRecordingDialog } from '../capture/discard-recording-dialog';
import { type DiscardRequest, RecordingPanel } from '../capture/recording-panel';
import { useIsOperator } from '../admin/operator-access';
import { authStore } from '../auth/auth-store';
import { SupportDialog, useSupportEmail } from '../support/support-dialog';
import { blockedAccessRequestText, connectivityStore } from '../base/diagnostics/connectivity';
import { Alert } from '../base/kit/alert';
import { AppLogo } from '../base/kit/app-logo';
import { Button } from '../base/kit/button';
import { IconButton } from '../base/kit/icon-button';
import { Toast } from '../base/kit/toast';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { useManualUpdatePolicy } from '../update/manual-update-policy';
import { storeUpdateStore } from '../update/store-update';
import { UpdateAvailableDialog } from './update/update-available-dialog';
import { SidebarUpdateEntries } from './update/update-entries';
import { useUpdateDialogOpen } from '../update/use-update-checks';
import { framePorts, IDLE_UPLOADER_STATUS, type RecordingToast, type UploaderStatus } from '../capture/frame-ports';
import { type Banner, currentNavTarget, sidebarCollapsedAt, visibleBanners } from './layout-rules';
import './app-shell.css';

const isFullHeightPage = (path: string) => path === '/' || /^\/meetings\/[^/]+$/.test(path);

function useSidebarCollapsed(): [boolean, () => void] {
  const [collapsed, setCollapsed] = useState(() => sidebarCollapsedAt(window.innerWidth));
  useEffect(() => {
    const onResize = () => setCollapsed(sidebarCollapsedAt(window.innerWidth));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return [collapsed, () => setCollapsed((value) => !value)];
}

// A plain link: the router's own notion of an active link differs from the sidebar's rule.
function NavItem({ to, label, icon, current, collapsed }: { to: string; label: string; icon: ReactNode; current: boolean; collapsed: boolean }) {
  return (
    <Link to={to} className={current ? 'nav-link nav-link-current' : 'nav-link'} aria-current={current ? 'page' : undefined} title={collapsed ? label : undefined}>
      {icon}
      {!collapsed && <span>{label}</span>}
    </Link>
  );
}

function HelpButton({ collapsed, onClick }: { collapsed: boolean; onClick: () => void }) {
  return (
    <button type="button" className="nav-link nav-button" title={collapsed ? uiStrings.nav.help : undefined} aria-label={collapsed ? uiStrings.nav.help : undefined} onClick={onClick}>
      <CircleHelp size={20} />
      {!collapsed && <span>{uiStrings.nav.help}</span>}
    </button>
  );
}

/** The uploader's status from mount; the uploader calls back at once with its current value. */
function useUploaderStatus(): UploaderStatus {
  const [status, setStatus] = useState(IDLE_UPLOADER_STATUS);
  useEffect(() => framePorts.uploader.subscribe(setStatus), []);
  return status;
}

const BLOCKED_RECHECK_MS = 60_000;

/** Checks the connection when the signed-in or offline state changes, and keeps checking while blocked. */
function useConnectivityChecks(signedIn: boolean, offline: boolean): void {
  const connectivity = connectivityStore((state) => state.state);
  useEffect(() => {
    if (signedIn) void connectivityStore.getState().check();
  }, [signedIn, offline]);
  useEffect(() => {
    if (connectivity !== 'blocked') return;
    const recheck = () => void connectivityStore.getState().check();
    const timer = setInterval(recheck, BLOCKED_RECHECK_MS);
    window.addEventListener('focus', recheck);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', recheck);
    };
  }, [connectivity]);
}

function StatusBanners({ uploader, recording }: { uploader: UploaderStatus; recording: boolean }) {
  const { session, meError, meRefreshing, offline, refreshMe } = authStore();
  const { state: connectivity, checking, check } = connectivityStore();
  useConnectivityChecks(session !== null, offline || !uploader.online);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (connectivity !== 'blocked') setCopied(false);
  }, [connectivity]);
  const banners = visibleBanners({
    signedIn: session !== null,
    accountLoadFailed: meError !== null && !meError.isOffline,
    connectivityBlocked: connectivity === 'blocked',
    unsentCount: uploader.unsent,
    authOffline: offline,
    uploaderOnline: uploader.online,
  });
  const copy = () =>
    navigator.clipboard.writeText(blockedAccessRequestText()).then(
      () => setCopied(true),
      () => {},
    );
  const errors = uiStrings.errors;
  const banner: Record<Banner, ReactNode> = {
    account_sync_failed: (
      <Alert
        tone="warning"
        title={errors.accountSyncFailed}
        body={errors.accountSyncFailedBody}
        action={<Button variant="secondary" label={uiStrings.common.tryAgain} loading={meRefreshing} onClick={() => void refreshMe()} />}
      />
    ),
    filter_blocked: (
      <Alert
        tone="warning"
        title={errors.filterBlocked}
        body={recording ? errors.filterBlockedRecording : errors.filterBlockedBody}
        action={
          <>
            <Button variant="secondary" label={copied ? uiStrings.common.copied : errors.filterBlockedCopy} onClick={() => void copy()} />
            <Button variant="secondary" label={uiStrings.common.tryAgain} loading={checking} onClick={() => void check(true)} />
          </>
        }
      />
    ),
    unsent_recordings:
      uploader.unsent > 1 ? (
        <Alert tone="warning" title={errors.unsentRecordings} body={errors.unsentRecordingsBody} />
      ) : (
        <Alert tone="warning" title={errors.unsentRecording} body={errors.unsentRecordingBody} />
      ),
    offline: <Alert tone="info" title={errors.offline} body={recording ? errors.offlineRecording : errors.offlineBody} />,
  };
  return (
    <>
      {banners.map((name) => (
        <div key={name} className="app-banner">
          {banner[name]}
        </div>
      ))}
    </>
  );
}

const RECORDING_TOAST_TEXT: Record<RecordingToast, string> = {
  discarded: uiStrings.recording.discardedToast,
  import_local_copy_failed: uiStrings.import.localCopyFailed,
  import_no_local_copy: uiStrings.import.noLocalCopy,
  duration_capped: formatText(uiStrings.recording.durationCapToast, { hours: 5 }),
};

export function AppShell() {
  const { pathname } = useLocation();
  const uploader = useUploaderStatus();
  const { snapshot, discarding, lastToast, clearToast } = useStore(framePorts.recording);
  const isOperator = useIsOperator();
  const accountEmail = useSupportEmail();
  const [helpOpen, setHelpOpen] = useState(false);
  const [collapsed, toggle] = useSidebarCollapsed();
  const current = currentNavTarget(pathname);
  const [indicatorDiscard, setIndicatorDiscard] = useState<DiscardRequest | null>(null);
  const manualUpdate = useManualUpdatePolicy();
  const storeUpdateStatus = useStore(storeUpdateStore, (state) => state.status);
  const updateDialogOpen = useUpdateDialogOpen(manualUpdate, storeUpdateStatus);
  const nav = uiStrings.nav;
  const iconSize = 20;
  return (
    <div className="app-shell" style={{ ['--app-sidebar-width' as string]: collapsed ? '68px' : '252px' }}>
      <a className="skip-link" href="#main">
        {uiStrings.a11y.skipToContent}
      </a>
      <nav className="app-sidebar" aria-label={nav.mainNavigation} data-collapsed={collapsed}>
        <div className="app-sidebar-header">
          <AppLogo size={collapsed ? 32 : 36} />
          {!collapsed && <span className="app-brand">{uiStrings.brand.name}</span>}
          <IconButton
            label={collapsed ? nav.expand : nav.collapse}
            icon={collapsed ? <PanelRightOpen size={iconSize} /> : <PanelRightClose size={iconSize} />}
            onClick={toggle}
          />
        </div>
        <NavItem to="/" label={nav.home} icon={<Home size={iconSize} />} current={current === 'home'} collapsed={collapsed} />
        <NavItem to="/entities" label={nav.entities} icon={<Users size={iconSize} />} current={current === 'entities'} collapsed={collapsed} />
        {isOperator && <NavItem to="/admin" label={nav.admin} icon={<ShieldCheck size={iconSize} />} current={current === 'admin'} collapsed={collapsed} />}
        <SidebarUpdateEntries collapsed={collapsed} manual={manualUpdate} recording={snapshot !== null} />
        <div className="app-sidebar-bottom">
          <HelpButton collapsed={collapsed} onClick={() => setHelpOpen(true)} />
          <NavItem
            to="/settings"
            label={nav.settings}
            icon={<Settings size={iconSize} />}
            current={current === 'settings'}
            collapsed={collapsed}
          />
        </div>
      </nav>
      <div className="app-content">
        <StatusBanners uploader={uploader} recording={snapshot?.state === 'recording'} />
        {snapshot !== null && snapshot.state !== 'idle' && <RecordingPanel snapshot={snapshot} onRequestDiscard={setIndicatorDiscard} />}
        {discarding && snapshot === null && <div className="app-banner app-discarding" role="status">{uiStrings.recording.discarding}</div>}
        <div id="main" tabIndex={-1} className="app-main" dir="ltr">
          <div className={isFullHeightPage(pathname) ? 'app-page app-page-full' : 'app-page'} dir="rtl">
            <Outlet />
          </div>
        </div>
      </div>
      {lastToast && <Toast tone="success" message={RECORDING_TOAST_TEXT[lastToast]} onDismiss={clearToast} />}
      <DiscardRecordingDialog
        open={indicatorDiscard !== null}
        onClose={() => setIndicatorDiscard(null)}
        source="indicator"
        elapsedSeconds={indicatorDiscard?.elapsedSeconds ?? 0}
        wasPaused={indicatorDiscard?.wasPaused ?? false}
      />
      <UpdateAvailableDialog
        open={updateDialogOpen}
        policy={manualUpdate.update}
        inPlace={manualUpdate.inPlace}
        recording={snapshot !== null}
        onDismiss={manualUpdate.dismissDialog}
      />
      <SupportDialog open={helpOpen} onClose={() => setHelpOpen(false)} initialEmail={accountEmail} />
    </div>
  );
}

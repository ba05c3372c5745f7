// The sidebar's update entries: installing a self-update that a check found, and the update that
// the manual-update policy (or a store waiting for the user) offers.
import { Download, RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { type ManualUpdate, manualUpdateAction } from '../../update/manual-update-policy';
import { installOtaUpdate, otaUpdateState } from '../../update/ota-updater';
import { storeUpdateStore, userInstallStoreUpdate } from '../../update/store-update';
import { storeUpdateNeedsUser } from '../../update/update-rules';
import './update.css';

const ICON_SIZE = 20;
const ignore = () => {};

function Entry({ label, tooltip, icon, disabled, collapsed, onPress }: { label: string; tooltip: string | undefined; icon: ReactNode; disabled: boolean; collapsed: boolean; onPress(): void }) {
  return (
    <button type="button" className="nav-link nav-button update-entry" title={tooltip} aria-label={collapsed ? label : undefined} disabled={disabled} onClick={onPress}>
      {icon}
      {!collapsed && <span>{label}</span>}
    </button>
  );
}

export interface SidebarUpdateEntriesProps {
  collapsed: boolean;
  manual: ManualUpdate;
  /** The recording store holds a recording. */
  recording: boolean;
}

export function SidebarUpdateEntries({ collapsed, manual, recording }: SidebarUpdateEntriesProps) {
  const { availableVersion, installing } = useStore(otaUpdateState);
  const storeStatus = useStore(storeUpdateStore, (state) => state.status);
  const nav = uiStrings.nav;
  const storeCase = manual.update === null && storeUpdateNeedsUser(storeStatus);
  const installsInPlace = manual.inPlace || storeCase;
  const policyLabel = installsInPlace ? nav.installUpdate : nav.downloadUpdate;
  const pressPolicy = () => {
    if (manual.update) void manualUpdateAction(manual.update, manual.inPlace).catch(ignore);
    else void userInstallStoreUpdate({ openStoreOnFailure: true });
  };
  return (
    <>
      {availableVersion !== null && manual.update === null && (
        <Entry
          label={installing ? nav.installingUpdate : nav.installUpdate}
          tooltip={collapsed ? nav.installUpdate : formatText(uiStrings.settings.about.updateAvailable, { version: availableVersion })}
          icon={<RefreshCw size={ICON_SIZE} className={installing ? 'update-entry-spinning' : undefined} />}
          disabled={installing || recording}
          collapsed={collapsed}
          onPress={() => void installOtaUpdate().catch(ignore)}
        />
      )}
      {(manual.update !== null || storeCase) && (
        <Entry
          label={policyLabel}
          tooltip={collapsed ? policyLabel : undefined}
          icon={<Download size={ICON_SIZE} />}
          disabled={installsInPlace && recording}
          collapsed={collapsed}
          onPress={pressPolicy}
        />
      )}
    </>
  );
}

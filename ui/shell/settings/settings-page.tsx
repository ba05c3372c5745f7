// The settings page: the list of sections beside the chosen section's cards, and the page's toast.
import { useCallback, useState } from 'react';
import { useSearchParams } from 'react-router';
import { SignOutButton } from '../../meetings/account/sign-out-button';
import { useIsOperator } from '../../meetings/admin/operator-access';
import { UpdateNoticeEditor } from '../../meetings/admin/update-notice-editor';
import { Card } from '../kit/card';
import { PageHeader } from '../kit/page-header';
import { Toast, type ToastTone } from '../kit/toast';
import { uiStrings } from '../strings/ui-strings';
import { AudioCard } from './audio-card';
import { DetectionCard } from './detection-card';
import { GeneralCard } from './general-card';
import { PrivacyCard } from './privacy-card';
import { chosenSection, SETTINGS_SECTIONS, sectionLabel, type SettingsSection } from './settings-sections';
import type { SettingsReport } from './settings-report';
import './settings-page.css';

interface ShownToast {
  message: string;
  tone: ToastTone;
}

function AccountCard() {
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.account}</h2>
      <div className="settings-actions">
        <SignOutButton />
      </div>
    </Card>
  );
}

/**
 * The cards of a section. The account's logo, summary template, word fixes and the About details
 * are the account's own cards and join their sections from there.
 */
function SectionCards({ section, report }: { section: SettingsSection | null; report: SettingsReport }) {
  switch (section) {
    case 'general':
      return <GeneralCard report={report} />;
    case 'detection':
      return <DetectionCard />;
    case 'audio':
      return <AudioCard />;
    case 'account':
      return <AccountCard />;
    case 'privacy':
      return <PrivacyCard report={report} />;
    case 'about':
      return <OperatorAboutCards report={report} />;
    default:
      return null;
  }
}

/** The operator's update-notice editor closes the about section; nobody else sees it or its request. */
function OperatorAboutCards({ report }: { report: SettingsReport }) {
  return useIsOperator() ? <UpdateNoticeEditor report={report} /> : null;
}

export function SettingsPage() {
  const [query, setQuery] = useSearchParams();
  const section = chosenSection(query);
  const [toast, setToast] = useState<ShownToast | null>(null);
  const report = useCallback<SettingsReport>((message, tone = 'success') => setToast({ message, tone }), []);

  return (
    <div className="settings-page" data-screen="settings">
      <PageHeader title={uiStrings.settings.title} />
      <div className="settings-columns">
        <nav className="settings-nav" aria-label={uiStrings.settings.title}>
          {SETTINGS_SECTIONS.map((name) => (
            <button
              key={name}
              type="button"
              className="settings-nav-item"
              aria-current={name === section ? 'page' : undefined}
              onClick={() => setQuery({ section: name })}
            >
              {sectionLabel(name)}
            </button>
          ))}
        </nav>
        <div className="settings-content" key={section ?? 'none'}>
          <SectionCards section={section} report={report} />
        </div>
      </div>
      {toast && <Toast message={toast.message} tone={toast.tone} onDismiss={() => setToast(null)} />}
    </div>
  );
}

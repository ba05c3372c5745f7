// The settings page: the list of sections beside the chosen section's cards, and the page's toast.
import { useCallback, useState } from 'react';
import { useSearchParams } from 'react-router';
import { AboutSection } from '../../account/about-section';
import { AccountLogoSection } from '../../account/account-logo-section';
import { AccountSection } from '../../account/account-section';
import { SummaryTemplateSection } from '../../account/summary-template-section';
import { WordFixesSection } from '../../account/word-fixes-section';
import { useIsOperator } from '../../admin/operator-access';
import { UpdateNoticeEditor } from '../../admin/update-notice-editor';
import { PageHeader } from '../../base/kit/page-header';
import { Toast, type ToastTone } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import { AudioCard } from './audio-card';
import { DetectionCard } from './detection-card';
import { GeneralCard } from './general-card';
import { PrivacyCard } from './privacy-card';
import { chosenSection, SETTINGS_SECTIONS, sectionLabel, type SettingsSection } from './settings-sections';
import type { SettingsReport } from '../../base/kit/settings-report';
import './settings-page.css';

interface ShownToast {
  message: string;
  tone: ToastTone;
}

/** The cards of a section. */
function SectionCards({ section, report }: { section: SettingsSection | null; report: SettingsReport }) {
  switch (section) {
    case 'general':
      return (
        <>
          <GeneralCard report={report} />
          <AccountLogoSection report={report} />
        </>
      );
    case 'summaries':
      return (
        <>
          <SummaryTemplateSection report={report} />
          <WordFixesSection report={report} />
        </>
      );
    case 'detection':
      return <DetectionCard />;
    case 'audio':
      return <AudioCard />;
    case 'account':
      return <AccountSection report={report} />;
    case 'privacy':
      return <PrivacyCard report={report} />;
    case 'about':
      return (
        <>
          <AboutSection />
          <OperatorAboutCards report={report} />
        </>
      );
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

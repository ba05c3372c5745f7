// The preview bench of the Windows installer: one button per page, each opening an imitation of the
// classic installer window with that page. Every button of the imitation only closes it.
import { X } from 'lucide-react';
import { type ReactNode, useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import logoUrl from '../base/assets/app-logo.png';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import headerPictureUrl from './assets/installer-header.svg';
import sidePictureUrl from './assets/installer-sidebar.svg';
import { INSTALLER_PAGES, type InstallerContent, type InstallerPage, installerPageView, installerText } from './installer-pages';
import { type BenchEntry, PreviewBench } from './preview-bench';

const texts = uiStrings.stats.installer;

function Lines({ text }: { text: string }) {
  return text.split('\n').map((line) => <p key={line}>{line}</p>);
}

function TickedBox({ label }: { label: string }) {
  return (
    <label className="installer-check">
      <input type="checkbox" defaultChecked />
      {installerText(label)}
    </label>
  );
}

function PathBox({ label }: { label: string }) {
  return (
    <fieldset className="installer-group">
      <legend>{label}</legend>
      <div className="installer-path-row">
        <input className="installer-path" dir="ltr" readOnly value={texts.samplePath} aria-label={label} />
        <button type="button" className="installer-button" tabIndex={-1}>
          {texts.browse}
        </button>
      </div>
    </fieldset>
  );
}

function PageContent({ content }: { content: InstallerContent }) {
  switch (content.kind) {
    case 'welcome':
    case 'finish':
      return (
        <div className="installer-side-page">
          <h3 className="installer-side-title">{content.title}</h3>
          <Lines text={content.body} />
          {content.kind === 'finish' && (
            <div className="installer-checks">
              <TickedBox label={texts.runApp} />
              <TickedBox label={texts.createDesktop} />
            </div>
          )}
        </div>
      );
    case 'directory':
      return (
        <>
          <Lines text={installerText(texts.directoryBody)} />
          <PathBox label={texts.destinationFolder} />
          <p className="installer-space">{formatText(texts.spaceRequired, { size: texts.sampleRequired })}</p>
          <p className="installer-space">{formatText(texts.spaceAvailable, { size: texts.sampleAvailable })}</p>
        </>
      );
    case 'progress':
      return (
        <>
          <div className="installer-progress" role="progressbar" aria-valuenow={content.percent} aria-valuemin={0} aria-valuemax={100}>
            <span style={{ width: `${content.percent}%` }} />
          </div>
          <ul className="installer-log">
            {content.log.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </>
      );
    case 'choice':
      return (
        <>
          <Lines text={content.body} />
          <div className="installer-choices" role="radiogroup">
            {content.choices.map((choice, index) => (
              <label key={choice} className="installer-check">
                <input type="radio" name="installer-choice" defaultChecked={index === 0} />
                {choice}
              </label>
            ))}
          </div>
        </>
      );
    case 'uninstall':
      return (
        <>
          <Lines text={installerText(texts.uninstallBody)} />
          <PathBox label={texts.uninstallFrom} />
          <TickedBox label={texts.deleteAppData} />
        </>
      );
  }
}

function InstallerWindow({ page, onClose }: { page: InstallerPage; onClose: () => void }) {
  const view = installerPageView(page);
  const captionId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') latestClose.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      opener?.focus();
    };
  }, []);

  let body: ReactNode;
  if (view.header) {
    body = (
      <>
        <div className="installer-header">
          <div className="installer-header-text">
            <p className="installer-header-title">{view.header.title}</p>
            <p className="installer-header-subtitle">{view.header.subtitle}</p>
          </div>
          <img src={headerPictureUrl} width={150} height={57} alt="" />
        </div>
        <div className="installer-content">
          <PageContent content={view.content} />
        </div>
      </>
    );
  } else {
    body = (
      <div className="installer-side-layout">
        <img src={sidePictureUrl} width={164} height={314} alt="" />
        <PageContent content={view.content} />
      </div>
    );
  }

  return createPortal(
    <div className="installer-overlay" data-no-drag="">
      <div ref={panel} className="installer-window" role="dialog" aria-modal="true" aria-labelledby={captionId} tabIndex={-1} dir="rtl">
        <div className="installer-caption" dir="ltr">
          <img src={logoUrl} width={16} height={16} alt="" />
          <span id={captionId}>{view.caption}</span>
          <button type="button" className="installer-caption-close" aria-label={texts.closePreview} onClick={onClose}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
        {body}
        <div className="installer-footer">
          <span className="installer-brand">{texts.copyright}</span>
          <div className="installer-footer-buttons">
            <button type="button" className="installer-button" onClick={onClose}>
              {texts.back}
            </button>
            <button type="button" className="installer-button installer-button-default" disabled={view.nextDisabled} onClick={onClose}>
              {view.nextLabel}
            </button>
            <button type="button" className="installer-button" onClick={onClose}>
              {texts.cancel}
            </button>
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}

const INSTALLER_ENTRIES: BenchEntry<InstallerPage>[] = INSTALLER_PAGES.map((name) => ({ name, label: texts[name] }));

export function InstallerPreview() {
  const [page, setPage] = useState<InstallerPage | null>(null);
  const stats = uiStrings.stats;
  return (
    <PreviewBench title={stats.installerTitle} subtitle={stats.installerSubtitle} entries={INSTALLER_ENTRIES} onOpen={(name) => setPage(name)}>
      {page && <InstallerWindow page={page} onClose={() => setPage(null)} />}
    </PreviewBench>
  );
}

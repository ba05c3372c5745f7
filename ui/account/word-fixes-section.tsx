// The word fixes the service applies to every new meeting, and forgetting one of them. Fixes are
// added from the transcript.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { Fragment, type ReactNode } from 'react';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { IconButton } from '../base/kit/icon-button';
import type { SettingsReport } from '../base/kit/settings-report';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { accountApi } from './account-api';
import type { WordFix } from '../base/api/records';
import { accountKeys, wordFixesQuery } from './account-queries';
import './account.css';

const texts = uiStrings.settings.wordFixes;

/** The row's sentence with the two words put in, each isolated so that its own direction holds. */
function fixSentence(fix: WordFix): ReactNode[] {
  const words: Record<string, ReactNode> = {
    find: <bdi className="account-word-find">{fix.find}</bdi>,
    replace: (
      <bdi>
        <strong>{fix.replace}</strong>
      </bdi>
    ),
  };
  return texts.row.split(/(\{find\}|\{replace\})/).map((part, index) => (
    <Fragment key={index}>{words[part.slice(1, -1)] ?? part}</Fragment>
  ));
}

function WordFixesBody({ report }: { report: SettingsReport }) {
  const cache = useQueryClient();
  const fixes = useQuery(wordFixesQuery());
  const removal = useMutation({
    mutationFn: accountApi.forgetWordFix,
    onSuccess: () => {
      void cache.invalidateQueries({ queryKey: accountKeys.wordFixes });
      report(texts.removed);
    },
    onError: () => report(texts.removeFailed, 'error'),
  });

  if (fixes.isPending) {
    return (
      <div className="account-skeleton" aria-busy>
        {[0, 1].map((row) => (
          <div key={row} className="skeleton account-skeleton-bar" />
        ))}
      </div>
    );
  }
  if (fixes.isError) {
    return (
      <>
        <p className="settings-hint">{texts.loadFailed}</p>
        <div className="settings-actions">
          <Button variant="secondary" label={uiStrings.common.retry} onClick={() => void fixes.refetch()} />
        </div>
      </>
    );
  }
  if (fixes.data.length === 0) return <p className="settings-muted">{texts.empty}</p>;
  return (
    <ul className="account-word-fixes">
      {fixes.data.map((fix) => (
        <li key={fix.find} className="account-word-fix">
          <span>{fixSentence(fix)}</span>
          <IconButton
            label={formatText(texts.removeLabel, { find: fix.find })}
            icon={<X size={16} aria-hidden />}
            disabled={removal.isPending}
            onClick={() => removal.mutate(fix.find)}
          />
        </li>
      ))}
    </ul>
  );
}

export function WordFixesSection({ report }: { report: SettingsReport }) {
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{texts.title}</h2>
      <p className="settings-hint">{texts.hint}</p>
      <WordFixesBody report={report} />
    </Card>
  );
}

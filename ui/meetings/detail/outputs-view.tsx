// The summary tab: every output the service wrote for the meeting, the open points, and the way to
// regenerate outputs that went stale.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Copy } from 'lucide-react';
import { useState } from 'react';
import { Alert } from '../../base/kit/alert';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { EmptyState } from '../../base/kit/empty-state';
import { ErrorState } from '../../base/kit/error-state';
import { IconButton } from '../../base/kit/icon-button';
import type { ShowToast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import { accountApi } from '../../account';
import { meetingsApi } from '../meetings-api';
import { meetingKeys } from '../cache/meeting-keys';
import { bulletLines, copyText } from './copy-text';
import { OutputCard, OutputSkeleton } from './output-card';
import { offersTemplate } from './output-rules';
import { SummaryText } from './summary-text';

const texts = uiStrings.outputs;

function LoadingCards() {
  return (
    <div className="outputs-loading" role="status" aria-label={uiStrings.common.loading}>
      {[0, 1, 2].map((index) => (
        <Card key={index} className="output-card">
          <OutputSkeleton />
        </Card>
      ))}
    </div>
  );
}

export function OutputsView({ meetingId, showToast }: { meetingId: string; showToast: ShowToast }) {
  const cache = useQueryClient();
  const outputs = useQuery({ queryKey: meetingKeys.outputs(meetingId), queryFn: () => meetingsApi.outputs(meetingId) });
  const template = useQuery({ queryKey: meetingKeys.summaryTemplate, queryFn: accountApi.summaryTemplate });
  const [editing, setEditing] = useState<string | null>(null);
  const regenerateAll = useMutation({
    mutationFn: () => meetingsApi.regenerateAll(meetingId),
    onSuccess: () => cache.invalidateQueries({ queryKey: meetingKeys.outputs(meetingId) }),
    onError: () => showToast(texts.failed, 'error'),
  });

  if (outputs.isPending) return <LoadingCards />;
  if (outputs.data === undefined) return <ErrorState title={texts.loadFailed} body={uiStrings.errors.genericBody} onRetry={() => void outputs.refetch()} />;
  const { outputs: shown, uncertainties } = outputs.data;
  if (shown.length === 0) return <EmptyState title={texts.empty} body={uiStrings.meetingDetail.notReadyBody} />;

  const points = uncertainties.map((item) => item.text);
  return (
    <div className="outputs-view">
      {shown.some((output) => output.status === 'stale') && (
        <Alert
          tone="warning"
          body={texts.staleHint}
          action={<Button variant="secondary" label={texts.staleAction} loading={regenerateAll.isPending} onClick={() => regenerateAll.mutate()} />}
        />
      )}
      {shown.map((output) => (
        <OutputCard
          key={output.id}
          meetingId={meetingId}
          output={output}
          templateOffered={offersTemplate(output, template.data)}
          editing={editing === output.id}
          onEdit={(on) => setEditing(on ? output.id : null)}
          showToast={showToast}
        />
      ))}
      {points.length > 0 && (
        <Card className="output-card">
          <header className="output-card-header">
            <h2 className="output-card-title">{texts.uncertainties}</h2>
            <div className="output-card-actions">
              <IconButton label={uiStrings.common.copy} icon={<Copy size={18} />} onClick={() => copyText(bulletLines(points), showToast)} />
            </div>
          </header>
          <SummaryText text={bulletLines(points)} />
        </Card>
      )}
    </div>
  );
}

// The transcript tab of a meeting: the segments with their speakers and times, following the
// player, searchable, correctable one segment at a time, with offers to fix a corrected word
// everywhere in the meeting.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ChevronDown, ChevronUp } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { EmptyState } from '../../base/kit/empty-state';
import { ErrorState } from '../../base/kit/error-state';
import { uiStrings } from '../../base/strings/ui-strings';
import { accountKeys } from '../../account';
import { meetingsApi } from '../meetings-api';
import { authStore } from '../../auth';
import { meetingKeys } from '../cache/meeting-keys';
import { SpeakersCard } from './speakers-card';
import { shownSpeakerName, speakerColor } from './speakers';
import { segmentHighlight } from './segment-highlight';
import { type SegmentActions, TranscriptSegmentItem } from './transcript-segment';
import { searchMatches } from './transcript-search';
import { TranscriptSearchBar } from './transcript-search-bar';
import { refreshMeetingTexts } from './transcript-refresh';
import { useWordFixOffers } from './use-word-fix-offers';
import { WordFixOffer } from './word-fix-offer';
import './transcript.css';

const texts = uiStrings.transcript;

export interface TranscriptViewProps {
  meetingId: string;
  /** Where the player stands, in seconds. */
  currentTime: number;
  /** A segment to bring into view, such as a question's source; null when there is none. */
  focusSegmentId: string | null;
  onFocusHandled(): void;
  onSeek(seconds: number): void;
}

interface EditState {
  segmentId: string;
  before: string;
  text: string;
  saving: boolean;
  failed: boolean;
}

const prefersReducedMotion = () => window.matchMedia('(prefers-reduced-motion: reduce)').matches;

function TranscriptSkeleton() {
  return (
    <Card className="transcript-skeleton">
      <div className="output-skeleton" role="status" aria-label={uiStrings.common.loading}>
        <span />
        <span />
        <span />
        <span />
        <span />
      </div>
    </Card>
  );
}

export function TranscriptView({ meetingId, currentTime, focusSegmentId, onFocusHandled, onSeek }: TranscriptViewProps) {
  const cache = useQueryClient();
  const transcript = useQuery({ queryKey: meetingKeys.transcript(meetingId), queryFn: () => meetingsApi.transcript(meetingId) });
  const profileName = authStore((state) => state.me?.profile.display_name ?? null);
  const offers = useWordFixOffers(meetingId);
  const [query, setQuery] = useState('');
  const [matchIndex, setMatchIndex] = useState(0);
  const [editing, setEditing] = useState<EditState | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [speakersOpen, setSpeakersOpen] = useState(false);
  const elements = useRef(new Map<string, HTMLElement>());

  const segments = transcript.data?.segments;
  const matches = useMemo(() => searchMatches(segments ?? [], query), [segments, query]);
  const matched = useMemo(() => new Set(matches), [matches]);
  const currentMatch = matches[Math.min(matchIndex, matches.length - 1)];
  const speakers = transcript.data?.speakers;
  const speakerById = useMemo(
    () => new Map((speakers ?? []).map((speaker) => [speaker.id, { name: shownSpeakerName(speaker, profileName), color: speakerColor(speaker.color_token) }])),
    [speakers, profileName],
  );

  useEffect(() => {
    if (currentMatch) elements.current.get(currentMatch)?.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  }, [currentMatch]);

  const loaded = segments !== undefined;
  useEffect(() => {
    if (!loaded || focusSegmentId === null) return;
    let frame = 0;
    const bringIntoView = (again: boolean) => {
      const element = elements.current.get(focusSegmentId);
      if (!element) {
        if (again) frame = requestAnimationFrame(() => bringIntoView(false));
        return;
      }
      setFocusedId(focusSegmentId);
      element.scrollIntoView({ block: 'center', behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
      onFocusHandled();
    };
    bringIntoView(true);
    return () => cancelAnimationFrame(frame);
  }, [loaded, focusSegmentId, onFocusHandled]);

  // The rows keep one set of actions for their whole life, so that a row re-renders only when its
  // own content changes; the actions read the latest editor through this reference.
  const latest = useRef({ editing, offers, onSeek });
  latest.current = { editing, offers, onSeek };
  const actions = useMemo<SegmentActions>(
    () => ({
      seek: (seconds) => latest.current.onSeek(seconds),
      edit: (segment) => {
        latest.current.offers.cancel();
        setEditing({ segmentId: segment.id, before: segment.text, text: segment.text, saving: false, failed: false });
      },
      changeDraft: (text) => setEditing((current) => current && { ...current, text }),
      cancel: () => setEditing(null),
      save: async () => {
        const edit = latest.current.editing;
        if (!edit || edit.saving) return;
        setEditing({ ...edit, saving: true, failed: false });
        // The user may have opened another segment's editor meanwhile; that one stays as it is.
        const settle = (next: (current: EditState) => EditState | null) =>
          setEditing((current) => (current?.segmentId === edit.segmentId ? next(current) : current));
        try {
          await meetingsApi.updateSegment(meetingId, edit.segmentId, { edited_text: edit.text });
        } catch {
          settle((current) => ({ ...current, saving: false, failed: true }));
          return;
        }
        const movedOn = latest.current.editing?.segmentId !== edit.segmentId;
        settle(() => null);
        void cache.invalidateQueries({ queryKey: meetingKeys.transcript(meetingId) });
        if (!movedOn) void latest.current.offers.offerAfterCorrection(edit.segmentId, edit.before, edit.text);
      },
      register: (segmentId, element) => {
        if (element) elements.current.set(segmentId, element);
        else elements.current.delete(segmentId);
      },
    }),
    [cache, meetingId],
  );

  const onApplied = useCallback(() => {
    void refreshMeetingTexts(meetingId, cache);
    void cache.invalidateQueries({ queryKey: accountKeys.wordFixes });
  }, [cache, meetingId]);

  if (transcript.isPending) return <TranscriptSkeleton />;
  if (transcript.data === undefined) return <ErrorState title={texts.loadFailed} body={uiStrings.errors.genericBody} onRetry={() => void transcript.refetch()} />;
  if (transcript.data.segments.length === 0) return <EmptyState title={texts.empty} body={uiStrings.meetingDetail.notReadyBody} />;

  const shownOffer = offers.queue?.offers[0];

  return (
    <div className="transcript-view">
      <div className="transcript-layout">
        <aside className="transcript-side" data-open={speakersOpen || undefined}>
          <Button
            variant="secondary"
            className="transcript-speakers-toggle"
            label={texts.speakers}
            icon={speakersOpen ? <ChevronUp size={18} /> : <ChevronDown size={18} />}
            iconEnd
            aria-expanded={speakersOpen}
            onClick={() => setSpeakersOpen((open) => !open)}
          />
          <SpeakersCard meetingId={meetingId} speakers={transcript.data.speakers} profileName={profileName} />
        </aside>
        <div className="transcript-main">
          <TranscriptSearchBar
            query={query}
            index={matchIndex}
            total={matches.length}
            onQuery={(text) => {
              setQuery(text);
              setMatchIndex(0);
            }}
            onIndex={setMatchIndex}
          />
          <Card className="transcript-segments">
            <ol>
              {transcript.data.segments.map((segment) => {
                const editor = editing?.segmentId === segment.id ? editing : null;
                const offer =
                  shownOffer && offers.queue?.segmentId === segment.id ? (
                    <WordFixOffer key={`${shownOffer.find}\u0000${shownOffer.replace}`} meetingId={meetingId} offer={shownOffer} onApplied={onApplied} onClose={offers.dismiss} />
                  ) : null;
                return (
                  <TranscriptSegmentItem
                    key={segment.id}
                    segment={segment}
                    speaker={(segment.speaker_id && speakerById.get(segment.speaker_id)) || null}
                    highlight={segmentHighlight(segment, { time: currentTime, focusedId, currentMatchId: currentMatch, matchedIds: matched })}
                    editor={editor}
                    offer={offer}
                    actions={actions}
                  />
                );
              })}
            </ol>
          </Card>
        </div>
      </div>
    </div>
  );
}

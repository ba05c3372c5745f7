// The search box over the transcript, with the count of what it found and the way through it.
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import { IconButton } from '../../base/kit/icon-button';
import { TextInput } from '../../base/kit/text-input';
import { uiStrings } from '../../base/strings/ui-strings';
import { matchCounter, stepMatch } from './transcript-search';

const texts = uiStrings.transcript;

export interface TranscriptSearchBarProps {
  query: string;
  index: number;
  total: number;
  onQuery(query: string): void;
  onIndex(index: number): void;
}

export function TranscriptSearchBar({ query, index, total, onQuery, onIndex }: TranscriptSearchBarProps) {
  return (
    <div className="transcript-search" role="search">
      <div className="transcript-search-box">
        <Search size={18} aria-hidden="true" />
        <TextInput type="search" placeholder={texts.searchPlaceholder} aria-label={texts.searchPlaceholder} value={query} onChange={(event) => onQuery(event.target.value)} />
      </div>
      {query !== '' && (
        <>
          <span className="transcript-search-count" aria-live="polite">
            {matchCounter(index, total)}
          </span>
          <IconButton label={texts.prevResult} icon={<ChevronUp size={18} />} disabled={total === 0} onClick={() => onIndex(stepMatch(index, total, -1))} />
          <IconButton label={texts.nextResult} icon={<ChevronDown size={18} />} disabled={total === 0} onClick={() => onIndex(stepMatch(index, total, 1))} />
          <IconButton label={texts.clearSearch} icon={<X size={18} />} onClick={() => onQuery('')} />
        </>
      )}
    </div>
  );
}

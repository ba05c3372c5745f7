// The suggested questions under the intro, one chip each.
import { Sparkles } from 'lucide-react';
import { Spinner } from '../../base/kit/spinner';
import type { ShownSuggestion } from './suggestions';

export interface SuggestionChipsProps {
  suggestions: ShownSuggestion[];
  disabled: boolean;
  awaitedId: string | null;
  onPick(suggestion: ShownSuggestion): void;
}

export function SuggestionChips({ suggestions, disabled, awaitedId, onPick }: SuggestionChipsProps) {
  return (
    <ul className="question-suggestions">
      {suggestions.map((suggestion) => (
        <li key={`${suggestion.intent}:${suggestion.sortOrder}`}>
          <button type="button" className="question-suggestion" disabled={disabled} onClick={() => onPick(suggestion)}>
            {suggestion.id !== null && suggestion.id === awaitedId ? <Spinner size={16} /> : <Sparkles size={16} aria-hidden="true" />}
            {suggestion.label}
          </button>
        </li>
      ))}
    </ul>
  );
}

// The five steps the processing screen shows, what a meeting's status makes of each, and how a
// failure is explained.
import { uiStrings } from '../../base/strings/ui-strings';

export const PROCESSING_STEPS = ['uploading', 'transcribing', 'diarizing', 'summarizing', 'indexing'] as const;
export type ProcessingStep = (typeof PROCESSING_STEPS)[number];
export type StepState = 'done' | 'active' | 'waiting';

const STEP_OF_STATUS: Readonly<Record<string, ProcessingStep>> = {
  transcribing: 'transcribing',
  diarizing: 'diarizing',
  summarizing: 'summarizing',
  indexing: 'indexing',
};

/** The step a status stands at; every status before transcription, or none, is the upload. */
export const currentStepOf = (status: string | null | undefined): ProcessingStep => (status ? STEP_OF_STATUS[status] : undefined) ?? 'uploading';

/** Each step's state: all done when ready, none done or active when failed. */
export function stepStates(status: string | null | undefined): StepState[] {
  if (status === 'ready') return PROCESSING_STEPS.map(() => 'done');
  if (status === 'failed') return PROCESSING_STEPS.map(() => 'waiting');
  const current = PROCESSING_STEPS.indexOf(currentStepOf(status));
  return PROCESSING_STEPS.map((_, index) => (index < current ? 'done' : index === current ? 'active' : 'waiting'));
}

/** Failures that a retry cannot mend: there is nothing (left) to process. */
const NOT_RETRYABLE: ReadonlySet<string> = new Set(['no_audio', 'audio_expired', 'recording_not_received']);

const KNOWN_FAILURES: ReadonlySet<string> = new Set(Object.keys(uiStrings.processing.errors));

export interface FailureTexts {
  message: string;
  explanation: string;
  retryOffered: boolean;
}

/** A known code's own texts; otherwise the server's message (else the generic one) and the generic explanation. */
export function failureTexts(errorCode: string | null | undefined, serverMessage: string | null | undefined): FailureTexts {
  const { errors, errorDetails } = uiStrings.processing;
  if (errorCode && KNOWN_FAILURES.has(errorCode)) {
    const code = errorCode as keyof typeof errors;
    return { message: errors[code], explanation: errorDetails[code], retryOffered: !NOT_RETRYABLE.has(errorCode) };
  }
  return { message: serverMessage || errors.internal_error, explanation: errorDetails.internal_error, retryOffered: true };
}

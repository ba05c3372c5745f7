// What each pass of an uploader tick works with: the service as the tick's account may call it,
// the window's cache of server data, and the online view that every successful call refreshes.
import type { captureApi } from './capture-api';
import type { NewMeeting } from './meeting-registration';
import { AccountChanged } from './upload-failures';

/** Every queue read of a tick asks for this many entries. */
export const BATCH_LIMIT = 6;

export type UploaderService = Pick<typeof captureApi, 'createMeeting' | 'discardMeeting' | 'signChunks' | 'confirmChunks' | 'finalizeMeeting'>;

/** What the uploader tells this window's cache of server data. */
export interface UploaderMeetingCache {
  /** The service registered a meeting for a local session. */
  registered(meeting: NewMeeting): void;
  /** The meeting changed on the service. */
  changed(meetingId: string): void;
}

/** The service as one tick calls it, for one account. */
export type AccountService = UploaderService & {
  /** Fails with `AccountChanged` once the tick's account is no longer signed in. */
  ensureSignedIn(): Promise<void>;
};

export interface UploadTick {
  service: AccountService;
  meetingCache: UploaderMeetingCache;
  /** After every successful service call. */
  markOnline(): void;
}

/** Service calls for one account only: each runs while it is signed in and counts only if it still is. */
export function serviceFor(service: UploaderService, stillSignedIn: () => Promise<boolean>): AccountService {
  const ensure = async () => {
    if (!(await stillSignedIn())) throw new AccountChanged();
  };
  const guarded =
    <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      await ensure();
      try {
        return await call(...args);
      } finally {
        // An answer that arrived after a switch may have been given to the other account.
        await ensure();
      }
    };
  return {
    createMeeting: guarded(service.createMeeting),
    discardMeeting: guarded(service.discardMeeting),
    signChunks: guarded(service.signChunks),
    confirmChunks: guarded(service.confirmChunks),
    finalizeMeeting: guarded(service.finalizeMeeting),
    ensureSignedIn: ensure,
  };
}

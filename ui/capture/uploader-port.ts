// What the frame and the capture views see of the uploader: its status and the calls that drive it.
// A file of its own, so that the uploader implements it without importing the ports that create it.
export interface UploaderStatus {
  online: boolean;
  inFlight: number;
  unsent: number;
  lastError: string | null;
}

export interface FrameUploader {
  /** The signed-in account, null when signed out: recordings are made for it and its queued work alone is sent. */
  bindAccount(userId: string | null): void;
  start(): void;
  stop(): void;
  kick(): void;
  status(): UploaderStatus;
  /** Calls back at once with the current status and on every change; answers the unsubscription. */
  subscribe(listener: (status: UploaderStatus) => void): () => void;
}

export const IDLE_UPLOADER_STATUS: UploaderStatus = { online: true, inFlight: 0, unsent: 0, lastError: null };

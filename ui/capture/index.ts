// What the capture side offers the other features: the recording store and the uploader behind the
// frame's ports, the quit check, and the new-recording request. The app composes from the feature's
// files themselves.
export { wavObjectUrl } from './audio-bytes';
export { framePorts } from './frame-ports';
export { useNewRecordingRequest } from './new-recording-request';
export { LIVE_RECORDER_STATES, quitBlocker, type QuitBlock } from './quit-blocker';

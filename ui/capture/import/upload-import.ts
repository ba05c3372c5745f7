// The direct upload of an imported file to the storage address the service signed: through the
// core's upload buffer on the desktop, else by the page's own request.
import { ApiError } from '../../base/api/api-error';
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';
import { logDebug } from '../../base/diagnostics/debug-log';
import { bytesToBase64 } from '../audio-bytes';
import { forEachSlice, type ImportSource } from './import-source';

/** Under the core's limit of 786,432 bytes per upload-buffer piece. */
export const UPLOAD_PIECE_BYTES = 524_288;
const REPLY_EXCERPT_CHARACTERS = 200;

type Progress = (share: number) => void;

export function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

function uploadFailure(status: number, detail: string): ApiError {
  return new ApiError('upload_failed', status, status === 0 || status >= 500, { detail });
}

async function putThroughCore(url: string, headers: Record<string, string>, source: ImportSource, progress: Progress, host: string) {
  const bufferId = await bridge.beginHttpUploadBuffer();
  try {
    await forEachSlice(
      source,
      async (bytes, offset) => {
        await bridge.appendHttpUploadBuffer(bufferId, bytesToBase64(bytes));
        progress(offset / Math.max(1, source.size));
      },
      UPLOAD_PIECE_BYTES,
    );
    const reply = await bridge.httpPutUploadBuffer({ bufferId, url, headers });
    logDebug('import_upload_core_put', { status: reply.status });
    if (reply.status < 200 || reply.status > 299) {
      throw uploadFailure(reply.status, `upload HTTP ${reply.status} to ${host}: ${reply.body.slice(0, REPLY_EXCERPT_CHARACTERS)}`);
    }
    progress(1);
  } catch (error) {
    await bridge.discardHttpUploadBuffer(bufferId).catch(() => {});
    throw error;
  }
}

function sendWithXhr(url: string, method: string, headers: Record<string, string>, body: Blob, progress: Progress, host: string) {
  return new Promise<void>((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open(method, url);
    for (const [name, value] of Object.entries(headers)) request.setRequestHeader(name, value);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable) progress(event.loaded / Math.max(1, event.total));
    };
    request.onerror = () => {
      logDebug(`import_upload_xhr_error host=${host} status=${request.status}`);
      reject(uploadFailure(0, `XHR network error uploading to ${host} (often GCS bucket CORS). origin=${window.location.origin}`));
    };
    request.onload = () => {
      logDebug(`import_upload_xhr_done status=${request.status}`);
      if (request.status >= 200 && request.status <= 299) {
        progress(1);
        resolve();
      } else {
        reject(uploadFailure(request.status, `upload HTTP ${request.status} to ${host}`));
      }
    };
    request.send(body);
  });
}

async function sendWithFetch(url: string, method: string, headers: Record<string, string>, body: Blob, host: string) {
  let reply: Response;
  try {
    reply = await fetch(url, { method, headers, body });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw uploadFailure(0, `${message} | host=${host} | origin=${window.location.origin}`);
  }
  logDebug(`import_upload_fetch_done status=${reply.status}`);
  if (!reply.ok) throw uploadFailure(reply.status, `upload HTTP ${reply.status} to ${host}`);
}

export async function uploadImportDirect(
  url: string,
  method: string,
  headers: Record<string, string>,
  source: ImportSource,
  progress: Progress,
): Promise<void> {
  const host = hostOf(url);
  logDebug(`import_upload_begin host=${host} method=${method} bytes=${source.size}`);
  if (isDesktop() && method === 'PUT') {
    await putThroughCore(url, headers, source, progress, host);
    return;
  }
  // The core's buffer only PUTs; a file read through the core is never whole in the page, so
  // another method is left to the relay.
  if (!source.blob) throw uploadFailure(0, `${method} upload to ${host} needs the file in the page`);
  try {
    await sendWithXhr(url, method, headers, source.blob, progress, host);
  } catch (error) {
    if (error instanceof ApiError) throw error;
    await sendWithFetch(url, method, headers, source.blob, host);
    progress(1);
  }
}

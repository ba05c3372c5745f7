// The update notice as the operator's form holds it, and the policy that saving it sends.
import { websiteBase } from '../auth';
import type { ManualUpdatePolicyConfig } from '../base/api/records';

export interface UpdateNoticeForm {
  active: boolean;
  targetVersion: string;
  title: string;
  body: string;
  urlWindows: string;
  urlMacos: string;
  urlMsix: string;
  urlFallback: string;
}

/** Where a notice without a download link of its own sends users: the website's download page. */
export const websiteDownloadPage = () => `${websiteBase()}/download/`;

export const emptyNoticeForm = (): UpdateNoticeForm => ({
  active: false,
  targetVersion: '',
  title: '',
  body: '',
  urlWindows: '',
  urlMacos: '',
  urlMsix: '',
  urlFallback: websiteDownloadPage(),
});

export function noticeFormOf(policy: ManualUpdatePolicyConfig): UpdateNoticeForm {
  return {
    active: policy.active,
    targetVersion: policy.target_version ?? '',
    title: policy.title_he ?? '',
    body: policy.body_he ?? '',
    urlWindows: policy.download_url_windows ?? '',
    urlMacos: policy.download_url_macos ?? '',
    urlMsix: policy.download_url_msix ?? '',
    urlFallback: policy.download_url_fallback || websiteDownloadPage(),
  };
}

/** A notice needs its target version, title and body to be saved. */
export const canSaveNotice = (form: UpdateNoticeForm) => [form.targetVersion, form.title, form.body].every((text) => text.trim() !== '');

const linkOrNull = (text: string) => text.trim() || null;

export function noticePolicy(form: UpdateNoticeForm): ManualUpdatePolicyConfig {
  return {
    active: form.active,
    target_version: form.targetVersion.trim(),
    title_he: form.title.trim(),
    body_he: form.body.trim(),
    download_url_windows: linkOrNull(form.urlWindows),
    download_url_macos: linkOrNull(form.urlMacos),
    download_url_msix: linkOrNull(form.urlMsix),
    download_url_fallback: form.urlFallback.trim() || websiteDownloadPage(),
  };
}

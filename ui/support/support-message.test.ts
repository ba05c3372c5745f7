import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';
import { MAX_SUPPORT_MESSAGE, supportFieldErrors, supportRequestBody } from './support-message';

describe('support message checks', () => {
  it.each([
    ['a plain message', 'dana@example.co.il', 'hello', false, {}],
    ['an address with capitals and spaces', '  Dana@Example.COM ', 'hello', false, {}],
    ['no address', '   ', 'hello', false, { email: 'emailRequired' }],
    ['an address without "@"', 'dana.example.com', 'hello', false, { email: 'emailInvalid' }],
    ['a last part of one character', 'dana@example.c', 'hello', false, { email: 'emailInvalid' }],
    ['two "@"', 'dana@@example.com', 'hello', false, { email: 'emailInvalid' }],
    ['a space inside the address', 'da na@example.com', 'hello', false, { email: 'emailInvalid' }],
    ['an empty message', 'dana@example.com', '  \n ', false, { message: 'messageRequired' }],
    ['an empty message of a report', 'dana@example.com', '', true, {}],
    ['a message at the limit once trimmed', 'dana@example.com', ` ${'א'.repeat(MAX_SUPPORT_MESSAGE)} `, false, {}],
    ['a message over the limit', 'dana@example.com', 'א'.repeat(MAX_SUPPORT_MESSAGE + 1), false, { message: 'messageTooLong' }],
    ['both fields wrong', '', '', false, { email: 'emailRequired', message: 'messageRequired' }],
  ])('%s', (_why, email, message, isReport, errors) => {
    expect(supportFieldErrors(email, message, isReport)).toEqual(errors);
  });
});

describe('support message body', () => {
  beforeEach(() => vi.restoreAllMocks());

  it('sends the address trimmed and in lower case, and the message trimmed', async () => {
    expect(await supportRequestBody('  Dana@Example.COM ', '  help  ')).toEqual({ email: 'dana@example.com', message: 'help' });
  });

  it('adds the meeting, the failure, the version and the system to a report, without a null code', async () => {
    const shell = installFakeShell();
    shell.answer('app_version', '0.1.52');
    const body = await supportRequestBody('dana@example.com', '', { meetingId: 'm-1', errorCode: null });
    expect(body).toEqual({ email: 'dana@example.com', message: '', meeting_id: 'm-1', app_version: '0.1.52', platform: expect.any(String) });
    shell.uninstall();
  });
});

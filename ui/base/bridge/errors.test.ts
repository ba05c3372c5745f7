import { describe, expect, it } from 'vitest';
import { bridgeErrorCode, bridgeErrorMessage } from './errors';
import { CommandError, ShellError } from './shell';

const circular: Record<string, unknown> = {};
circular.self = circular;

describe('bridgeErrorCode', () => {
  it.each([
    ['a failed command', new CommandError({ code: 'disk_full', hint: '12' }), 'disk_full'],
    ['a plain failure payload', { code: 'not_found', hint: null }, 'not_found'],
    ['a shell refusal', new ShellError('Command x not found'), 'internal'],
    ['a text', 'Command x not allowed by ACL', 'internal'],
    ['null', null, 'internal'],
    ['an object without a code', { message: 'x' }, 'internal'],
  ])('%s', (_, error, code) => {
    expect(bridgeErrorCode(error)).toBe(code);
  });
});

describe('bridgeErrorMessage', () => {
  it.each([
    ['an error with a message', new Error('boom'), 'boom'],
    ['a shell refusal', new ShellError('Command x not found'), 'Command x not found'],
    ['a failed command with a hint', new CommandError({ code: 'storage_failure', hint: 'transport_failure' }), 'storage_failure: transport_failure'],
    ['a payload with a hint', { code: 'storage_failure', hint: 'transport_failure' }, 'storage_failure: transport_failure'],
    ['a payload without a hint', { code: 'not_recording', hint: null }, 'not_recording'],
    ['a text', 'Command nope not found', 'Command nope not found'],
    ['a blank text', '   ', '   '],
    ['an empty object', {}, '{}'],
    ['an object with blank fields', { code: ' ', other: 1 }, '{"code":" ","other":1}'],
    ['an object that cannot be serialised', circular, 'internal'],
    ['a number', 42, '42'],
    ['undefined', undefined, 'undefined'],
  ])('%s', (_, error, message) => {
    expect(bridgeErrorMessage(error)).toBe(message);
  });
});

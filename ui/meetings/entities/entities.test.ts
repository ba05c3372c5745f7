import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import { sampleEntity } from './sample-entity';
import type { Entity, Meeting, MeetingEntity, MeetingPage } from '../../base/api/records';
import { localMeetingRecord } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';
import { assignMeetingEntity } from './assign-entity';
import { entityPickerOptions, foldName, MAX_LISTED_ENTITIES } from './entity-options';
import { createPerson } from './entity-queries';
import { mergeTargetsOf } from './merge-entities-dialog';

const entity = sampleEntity;
const CATALOG = [entity('dana', 'Dana Levi'), entity('acme', 'ACME Ltd', { type: 'company' }), entity('dan', 'Dan'), entity('yossi', 'יוסי כהן')];

type Shown = string[];
const shown = (entities: readonly Entity[], typed: string, value = ''): Shown =>
  entityPickerOptions(entities, typed, value).map((option) => (option.kind === 'entity' ? option.entity.id : `${option.kind}${option.kind === 'create' ? `:${option.name}` : ''}`));

describe('the picker\'s options', () => {
  it.each<{ why: string; typed: string; value?: string; options: Shown }>([
    { why: 'nothing typed lists everything after none', typed: '', options: ['none', 'dana', 'acme', 'dan', 'yossi'] },
    { why: 'a part of a name narrows the list and offers a new person', typed: 'dan', options: ['none', 'dana', 'dan'] },
    { why: 'a new name is offered for creation, trimmed', typed: '  Ruth ', options: ['none', 'create:Ruth'] },
    { why: 'extra spaces and other case still match, without a create offer', typed: '  acme   LTD ', options: ['none', 'acme'] },
    { why: 'Hebrew names fold their spacing too', typed: 'יוסי   כהן', options: ['none', 'yossi'] },
    { why: 'the selection shown in the input lists everything', typed: 'Dana Levi', value: 'dana', options: ['none', 'dana', 'acme', 'dan', 'yossi'] },
    { why: 'editing away from the selection narrows again', typed: 'Dana L', value: 'dana', options: ['none', 'dana', 'create:Dana L'] },
    { why: 'white space alone offers nothing to create', typed: '   ', options: ['none', 'dana', 'acme', 'dan', 'yossi'] },
  ])('$why', ({ typed, value, options }) => {
    expect(shown(CATALOG, typed, value)).toEqual(options);
  });

  it(`lists at most ${MAX_LISTED_ENTITIES} entities, in the given order, between none and create`, () => {
    const many = Array.from({ length: 45 }, (_, index) => entity(`e${index}`, `Client ${index}`));
    const options = shown(many, 'client');
    expect(options).toHaveLength(1 + MAX_LISTED_ENTITIES + 1);
    expect(options.slice(0, 3)).toEqual(['none', 'e0', 'e1']);
    expect(options.slice(-2)).toEqual(['e39', 'create:client']);
  });

  it('folds names by trimming, collapsing white space and lower case', () => {
    expect(foldName('  Big\t\nCorp  ')).toBe('big corp');
  });
});

describe('creating a person from a picker', () => {
  let cache: QueryClient;
  beforeEach(() => {
    cache = new QueryClient();
  });
  afterEach(() => vi.restoreAllMocks());

  it('creates only persons', async () => {
    const create = vi.spyOn(meetingsApi, 'createEntity').mockResolvedValue(entity('new', 'Ruth'));
    await createPerson(cache, ' Ruth ');
    expect(create).toHaveBeenCalledWith({ type: 'person', name: 'Ruth' });
  });

  it('a name taken meanwhile selects the existing entity and refreshes the list', async () => {
    vi.spyOn(meetingsApi, 'createEntity').mockRejectedValue(new ApiError('conflict', 409, false));
    const fresh = [...CATALOG, entity('ruth', 'Ruth')];
    vi.spyOn(meetingsApi, 'listEntities').mockResolvedValue(fresh);
    expect((await createPerson(cache, 'ruth ')).id).toBe('ruth');
    expect(cache.getQueryData(meetingKeys.allEntities)).toEqual(fresh);
  });

  it('a conflict with no entity of that name still fails', async () => {
    const conflict = new ApiError('conflict', 409, false);
    vi.spyOn(meetingsApi, 'createEntity').mockRejectedValue(conflict);
    vi.spyOn(meetingsApi, 'listEntities').mockResolvedValue(CATALOG);
    await expect(createPerson(cache, 'Ruth')).rejects.toBe(conflict);
  });
});

describe('assigning a meeting to an entity', () => {
  const ACME: MeetingEntity = { id: 'acme', name: 'ACME Ltd', type: 'company' };
  const DANA: MeetingEntity = { id: 'dana', name: 'Dana Levi', type: 'person' };
  const meeting = (id: string, assigned: MeetingEntity | null): Meeting => ({ ...localMeetingRecord({ id }), entity: assigned });
  const page = (...items: Meeting[]): MeetingPage => ({ items, total: items.length, limit: 50, offset: 0 });
  const listKeys = [meetingKeys.homeList('u1', { search: '', source: '', entityId: '' }), meetingKeys.entityMeetings('u1', 'acme')];
  let cache: QueryClient;

  beforeEach(() => {
    cache = new QueryClient();
    cache.setQueryData(meetingKeys.detail('m1'), meeting('m1', ACME));
    for (const key of listKeys) cache.setQueryData(key, page(meeting('m1', ACME), meeting('m2', ACME)));
  });
  afterEach(() => vi.restoreAllMocks());

  /** The entity ids shown for m1 on its page and in each list, and for m2 in the first list. */
  const shownEverywhere = () => [
    cache.getQueryData<Meeting>(meetingKeys.detail('m1'))?.entity?.id ?? null,
    ...listKeys.map((key) => cache.getQueryData<MeetingPage>(key)?.items[0]?.entity?.id ?? null),
    cache.getQueryData<MeetingPage>(listKeys[0]!)?.items[1]?.entity?.id,
  ];

  it('shows the new entity before the service answers, then the service\'s answer', async () => {
    let answer!: (value: Meeting) => void;
    vi.spyOn(meetingsApi, 'updateMeeting').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const done = assignMeetingEntity(cache, { meetingId: 'm1', entityId: 'dana', entities: CATALOG, previous: ACME });
    await vi.waitFor(() => expect(shownEverywhere()).toEqual(['dana', 'dana', 'dana', 'acme']));
    expect(cache.getQueryData<Meeting>(meetingKeys.detail('m1'))?.entity).toEqual(DANA);
    answer(meeting('m1', DANA));
    await done;
    expect(meetingsApi.updateMeeting).toHaveBeenCalledWith('m1', { entity_id: 'dana' });
    expect(shownEverywhere()).toEqual(['dana', 'dana', 'dana', 'acme']);
  });

  it('a refused change shows the previous entity everywhere again and passes the failure on', async () => {
    const refusal = new ApiError('not_found', 404, false);
    vi.spyOn(meetingsApi, 'updateMeeting').mockRejectedValue(refusal);
    await expect(assignMeetingEntity(cache, { meetingId: 'm1', entityId: 'dana', entities: CATALOG, previous: ACME })).rejects.toBe(refusal);
    expect(shownEverywhere()).toEqual(['acme', 'acme', 'acme', 'acme']);
  });

  it('removing the link sends clear_entity and shows none', async () => {
    vi.spyOn(meetingsApi, 'updateMeeting').mockResolvedValue(meeting('m1', null));
    await assignMeetingEntity(cache, { meetingId: 'm1', entityId: '', entities: CATALOG, previous: ACME });
    expect(meetingsApi.updateMeeting).toHaveBeenCalledWith('m1', { clear_entity: true });
    expect(shownEverywhere()).toEqual([null, null, null, 'acme']);
  });

  it('a fetch of the meeting already on its way cannot overwrite the new entity', async () => {
    let lateAnswer!: (value: Meeting) => void;
    void cache.fetchQuery({ queryKey: meetingKeys.detail('m1'), queryFn: () => new Promise<Meeting>((resolve) => (lateAnswer = resolve)) });
    vi.spyOn(meetingsApi, 'updateMeeting').mockResolvedValue(meeting('m1', DANA));
    const invalidate = vi.spyOn(cache, 'invalidateQueries').mockResolvedValue();
    await assignMeetingEntity(cache, { meetingId: 'm1', entityId: 'dana', entities: CATALOG, previous: ACME });
    lateAnswer(meeting('m1', ACME));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(cache.getQueryData<Meeting>(meetingKeys.detail('m1'))?.entity?.id).toBe('dana');
    expect(invalidate).toHaveBeenCalledWith({ queryKey: meetingKeys.allEntities });
  });
});

describe('merging', () => {
  it('offers only the other entities of the same type', () => {
    const catalog = [...CATALOG, entity('globex', 'Globex', { type: 'company' })];
    expect(mergeTargetsOf(catalog[1]!, catalog).map((target) => target.id)).toEqual(['globex']);
    expect(mergeTargetsOf(catalog[0]!, catalog).map((target) => target.id)).toEqual(['dan', 'yossi']);
  });
});

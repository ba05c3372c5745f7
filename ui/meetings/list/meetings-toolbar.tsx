// The home screen's toolbar: start a recording, import one, search and filter the list.
import { useQuery } from '@tanstack/react-query';
import { Mic, Search, Upload } from 'lucide-react';
import { useNavigate } from 'react-router';
import { Button } from '../../base/kit/button';
import { Select } from '../../base/kit/select';
import { TextInput } from '../../base/kit/text-input';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { type MeetingListFilters, meetingKeys } from '../cache/meeting-keys';

export interface MeetingsToolbarProps {
  userId: string;
  filters: MeetingListFilters;
  onFiltersChange(filters: MeetingListFilters): void;
  recordingLive: boolean;
  onStartRecording(): void;
}

const allOf = (label: string) => `${label}: ${uiStrings.common.all}`;

export function MeetingsToolbar({ userId, filters, onFiltersChange, recordingLive, onStartRecording }: MeetingsToolbarProps) {
  const navigate = useNavigate();
  const entities = useQuery({ queryKey: meetingKeys.entities(userId), queryFn: () => meetingsApi.listEntities() });
  const change = (patch: Partial<MeetingListFilters>) => onFiltersChange({ ...filters, ...patch });
  const sourceOptions = [
    { value: '', label: allOf(uiStrings.meetings.filters.source) },
    ...Object.entries(uiStrings.meetingSource).map(([value, label]) => ({ value, label })),
  ];
  const entityOptions = [
    { value: '', label: allOf(uiStrings.meetings.filters.entity) },
    ...(entities.data ?? []).map((entity) => ({ value: entity.id, label: entity.name })),
  ];
  return (
    <div className="meetings-toolbar">
      <Button variant="recording" icon={<Mic size={18} />} label={uiStrings.home.startRecording} disabled={recordingLive} onClick={onStartRecording} />
      <Button variant="secondary" icon={<Upload size={18} />} label={uiStrings.home.importRecording} onClick={() => navigate('/import')} />
      <span className="meetings-search">
        <Search size={18} aria-hidden="true" />
        <TextInput
          type="search"
          aria-label={uiStrings.common.search}
          placeholder={uiStrings.common.search}
          value={filters.search}
          onChange={(event) => change({ search: event.target.value })}
        />
      </span>
      <Select
        aria-label={uiStrings.meetings.filters.source}
        options={sourceOptions}
        value={filters.source}
        onChange={(event) => change({ source: event.target.value })}
      />
      <Select
        aria-label={uiStrings.meetings.filters.entity}
        options={entityOptions}
        value={filters.entityId}
        onChange={(event) => change({ entityId: event.target.value })}
      />
    </div>
  );
}

// The combobox that chooses one person or company: type to narrow the list, pick "none", an
// entity, or create a person of the typed name.
import { useQueryClient } from '@tanstack/react-query';
import { Building2, ChevronDown, Plus, User } from 'lucide-react';
import { type KeyboardEvent, type RefObject, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Spinner } from '../../base/kit/spinner';
import { useDismiss } from '../../base/kit/use-dismiss';
import { TextInput } from '../../base/kit/text-input';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { Entity } from '../../base/api/records';
import { type EntityOption, entityPickerOptions, foldName } from './entity-options';
import { createPerson } from './entity-queries';
import './entities.css';

const texts = uiStrings.recording;
const GAP_BELOW_INPUT = 4;

export interface EntityPickerProps {
  id?: string;
  entities: readonly Entity[];
  /** The chosen entity's id, or empty for none. */
  value: string;
  onChange(entityId: string): void;
  disabled?: boolean;
  clearLabel?: string;
  placeholder?: string;
  autoFocus?: boolean;
  /** Editing the text away from the chosen entity's name clears the choice. */
  clearValueOnEdit?: boolean;
  'aria-describedby'?: string;
}

const optionKey = (option: EntityOption) => (option.kind === 'entity' ? option.entity.id : option.kind);

function OptionIcon({ option }: { option: EntityOption }) {
  if (option.kind === 'create') return <Plus size={16} aria-hidden="true" />;
  if (option.kind === 'none') return <span className="entity-option-icon-space" aria-hidden="true" />;
  const Icon = option.entity.type === 'company' ? Building2 : User;
  return <Icon size={16} aria-hidden="true" />;
}

/** Keeps a fixed-position list under the input as the page scrolls or the window resizes. */
function useListPosition(open: boolean, anchor: RefObject<HTMLElement | null>) {
  const [box, setBox] = useState({ top: 0, left: 0, width: 0 });
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = anchor.current?.getBoundingClientRect();
      if (rect) setBox({ top: rect.bottom + GAP_BELOW_INPUT, left: rect.left, width: rect.width });
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, anchor]);
  return box;
}

export function EntityPicker({
  id,
  entities,
  value,
  onChange,
  disabled = false,
  clearLabel = texts.noEntity,
  placeholder = texts.entityPlaceholder,
  autoFocus = false,
  clearValueOnEdit = true,
  'aria-describedby': describedBy,
}: EntityPickerProps) {
  const cache = useQueryClient();
  const selected = entities.find((entity) => entity.id === value);
  const [text, setText] = useState(selected?.name ?? '');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [creating, setCreating] = useState(false);
  const [failed, setFailed] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();
  const errorId = useId();
  const position = useListPosition(open, box);
  const options = useMemo(() => entityPickerOptions(entities, text, value), [entities, text, value]);
  const emptyCatalog = entities.length === 0 && text.trim() === '';
  const locked = disabled || creating;

  // A choice made elsewhere (or the list arriving) shows in the closed input.
  useEffect(() => {
    if (!open && selected) setText(selected.name);
  }, [open, selected]);

  useEffect(() => setActive(0), [text, open]);

  useEffect(() => {
    if (open) list.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [active, open]);

  // Escape is the input's own key: it also puts the chosen name back.
  useDismiss(open, [box, list], (reason) => reason === 'outside' && setOpen(false));

  const choose = (entity: Entity | null) => {
    onChange(entity?.id ?? '');
    setText(entity?.name ?? '');
    setOpen(false);
  };

  const create = async (name: string) => {
    if (creating) return;
    setCreating(true);
    try {
      const entity = await createPerson(cache, name);
      setFailed(false);
      choose(entity);
    } catch {
      setFailed(true);
    } finally {
      setCreating(false);
    }
  };

  const pick = (option: EntityOption) => {
    if (option.kind === 'none') choose(null);
    else if (option.kind === 'entity') choose(option.entity);
    else void create(option.name);
  };

  const edit = (next: string) => {
    setText(next);
    setOpen(true);
    setFailed(false);
    if (clearValueOnEdit && selected && foldName(selected.name) !== foldName(next)) onChange('');
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case 'Escape':
        if (!open) return;
        // The dialog around the picker stays open: Escape closes only the list.
        event.preventDefault();
        event.nativeEvent.stopImmediatePropagation();
        setOpen(false);
        setText(selected?.name ?? '');
        return;
      case 'ArrowDown':
      case 'ArrowUp':
        event.preventDefault();
        if (!open) setOpen(true);
        else setActive((index) => Math.min(options.length - 1, Math.max(0, index + (event.key === 'ArrowDown' ? 1 : -1))));
        return;
      case 'Enter': {
        if (!open) return;
        event.preventDefault();
        const option = options[active];
        if (option) pick(option);
        return;
      }
      case 'Tab':
        setOpen(false);
        return;
    }
  };

  const optionLabel = (option: EntityOption) => {
    if (option.kind === 'none') return clearLabel;
    if (option.kind === 'create') return formatText(texts.entityCreate, { name: option.name });
    return option.entity.name;
  };

  const shownList = open && !locked;
  return (
    <div ref={box} className="entity-picker">
      <div className="entity-picker-field">
        <TextInput
          ref={input}
          id={id}
          role="combobox"
          aria-expanded={shownList}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={shownList && !emptyCatalog ? `${listId}-${active}` : undefined}
          aria-describedby={[describedBy, failed ? errorId : null].filter(Boolean).join(' ') || undefined}
          autoComplete="off"
          autoFocus={autoFocus}
          dir={text === '' ? 'rtl' : 'auto'}
          style={{ textAlign: 'start' }}
          placeholder={placeholder}
          value={text}
          disabled={locked}
          onChange={(event) => edit(event.target.value)}
          onFocus={() => {
            setOpen(true);
            if (text === '' && selected) setText(selected.name);
          }}
          onClick={() => setOpen(true)}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="entity-picker-toggle"
          tabIndex={-1}
          aria-label={shownList ? uiStrings.common.close : uiStrings.common.open}
          disabled={locked}
          // Keeps the focus in the input.
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => {
            setOpen((was) => !was);
            input.current?.focus();
          }}
        >
          {creating ? <Spinner size={16} /> : <ChevronDown size={18} aria-hidden="true" />}
        </button>
      </div>
      {failed && (
        <p id={errorId} className="kit-field-error" role="alert">
          {texts.entityCreateFailed}
        </p>
      )}
      {shownList &&
        createPortal(
          <div
            ref={list}
            id={listId}
            role="listbox"
            aria-label={texts.entity}
            dir="rtl"
            className="entity-picker-list animate-fade-in"
            style={{ top: position.top, left: position.left, width: position.width }}
          >
            {emptyCatalog ? (
              <p className="entity-picker-empty">{texts.entityEmptyCatalog}</p>
            ) : (
              options.map((option, index) => (
                <div
                  key={optionKey(option)}
                  id={`${listId}-${index}`}
                  data-index={index}
                  role="option"
                  aria-selected={index === active}
                  className="entity-option"
                  data-kind={option.kind}
                  onMouseDown={(event) => event.preventDefault()}
                  onMouseEnter={() => setActive(index)}
                  onClick={() => pick(option)}
                >
                  <OptionIcon option={option} />
                  <span className="entity-option-name" dir="auto">
                    {optionLabel(option)}
                  </span>
                  {option.kind === 'entity' && (
                    <span className="entity-option-type">
                      {option.entity.type === 'company' ? uiStrings.meetingDetail.companyType : uiStrings.meetingDetail.personType}
                    </span>
                  )}
                </div>
              ))
            )}
          </div>,
          document.body,
        )}
    </div>
  );
}

import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { App } from './app';

it('renders the product name', () => {
  render(<App />);
  expect(screen.getByRole('main').textContent).toBe('Mervalo');
});

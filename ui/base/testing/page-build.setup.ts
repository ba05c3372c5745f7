// Builds the page once for every browser test of the run, which serve it for their own service.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { buildPage } from './browser';

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const work = await mkdtemp(join(tmpdir(), 'mervalo-built-page-'));
  const outDir = join(work, 'dist');
  await buildPage(outDir);
  project.provide('builtPage', outDir);
  return () => rm(work, { recursive: true, force: true });
}

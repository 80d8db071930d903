// Typed answers of the git, Maven and packaging commands. The wrappers in
// commands.ts send the arguments; these give their results a shape.
import * as api from './commands'

export interface GitCommit {
  hash: string
  date: string
  subject: string
}

export interface DepNode {
  gav: string
  group: string
  artifact: string
  version: string
  scope: string
  depth: number
  conflict_with: string | null
  children: DepNode[]
}

export interface ModuleTree {
  module: string
  root: DepNode
}

export interface PkgBaselines {
  tags: string[]
  commits: GitCommit[]
}

export interface PkgResult {
  zip_path: string
  entries: string[]
  skipped: string[]
}

export interface PkgHistoryItem {
  time: string
  baseline: string
  template: string
  zip: string
  count: number
}

export const gitStatus = api.gitStatus
export const gitDiff = api.gitDiff
export const gitLog = (limit?: number | null) => api.gitLog(limit) as Promise<GitCommit[]>
export const mavenDepTree = () => api.mavenDepTree() as Promise<ModuleTree[]>
export const mavenApplyExclusion = (depGroup: string, depArtifact: string, exclGroup: string, exclArtifact: string) =>
  api.mavenApplyExclusion(depGroup, depArtifact, exclGroup, exclArtifact) as Promise<string>
export const pkgBaselines = () => api.pkgBaselines() as Promise<PkgBaselines>
export const pkgBuild = (baseline: string, template: string) => api.pkgBuild(baseline, template) as Promise<PkgResult>
export const pkgHistory = () => api.pkgHistory() as Promise<PkgHistoryItem[]>

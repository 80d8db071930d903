// The Maven panel: module trees from `maven_dep_tree`, the "where does it
// come from" filter and exclusions written into pom.xml.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { mavenApplyExclusion, mavenDepTree, type DepNode, type ModuleTree } from '../api/devtools'
import { errorText } from '../api/errors'

export const useMavenStore = defineStore('maven', () => {
  const modules = ref<ModuleTree[]>([])
  const loaded = ref(false)
  const loading = ref(false)
  const error = ref('')
  const filter = ref('')
  /** The pom.xml text after the last exclusion, shown until dismissed. */
  const newPom = ref('')

  async function load(): Promise<void> {
    if (loading.value) return
    loading.value = true
    error.value = ''
    try {
      modules.value = await mavenDepTree()
      loaded.value = true
    } catch (e) {
      error.value = errorText(e)
    } finally {
      loading.value = false
    }
  }

  /** Excludes `node` from the direct dependency `through`, then reloads the trees. */
  async function exclude(through: DepNode, node: DepNode): Promise<void> {
    error.value = ''
    try {
      newPom.value = await mavenApplyExclusion(through.group, through.artifact, node.group, node.artifact)
    } catch (e) {
      error.value = errorText(e)
      return
    }
    await load()
  }

  function reset(): void {
    modules.value = []
    loaded.value = false
    error.value = ''
    filter.value = ''
    newPom.value = ''
  }

  return { modules, loaded, loading, error, filter, newPom, load, exclude, reset }
})

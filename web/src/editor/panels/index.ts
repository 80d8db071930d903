// Side panels of the editor for the workspace's right panel.
export { default as OutlinePanel } from './OutlinePanel.vue'
export { default as BacklinksPanel } from './BacklinksPanel.vue'
export { default as PropertiesPanel } from './PropertiesPanel.vue'

import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { startPage, STARTED } from './app/startup'
import './styles.css'

const app = createApp(App).use(createPinia())
// Start-up's first requests go out before the page is built, so the back end
// answers them while it is.
app.provide(STARTED, startPage())
app.mount('#app')

import { createApp } from 'vue'
import { provideGlobalConfig } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import './styles/base.css'
import App from './App.vue'
import { createAppRouter } from './router'
import { createStoreRegistry } from './stores'
import { installOpener } from './helpers/opener'
import { injectAnalytics } from './startup/analytics'
import { watchDevtools } from './startup/guard'
import { printBanner } from './startup/banner'

// 1. The desktop style sheet loads on its own; nothing waits for it.
import('./styles/exe.css').catch((error) => console.error(error))

// 2. The opener, then no context menu anywhere, then the page-wide `$opener`.
installOpener().catch((error) => console.error('[opener]', error))

// 3. The mobile-app containers' shell module is not part of the desktop build.

// 4-5. Stores with the persistence rule, then the application.
const app = createApp(App)
app.config.errorHandler = (error, _instance, info) => console.error(`[app] ${info}`, error)
createStoreRegistry(app)
app.use(createAppRouter())
// Components are imported where they are used, each with its styles (see the build's
// element-plus-styles); only the language is set for all of them, toasts and boxes included.
provideGlobalConfig({ locale: zhCn }, app, true)
app.mount('#app')

// 6. Analytics only on https pages.
injectAnalytics(import.meta.env.VITE_ANALYTICS_SRC)

// 7. Production builds only, and console-side only.
if (import.meta.env.PROD) watchDevtools()

// 8.
printBanner()

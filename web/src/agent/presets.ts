// The run bar's presets: each sends its fixed prompt to the agent.
export type PresetKey = 'run' | 'debug' | 'build' | 'deps' | 'fix' | 'explain' | 'test'

export interface PresetContext {
  /** The console's tail (last lines of the newest run). */
  consoleTail: string
  /** The active editor path, "" when none. */
  activePath: string
}

export const PRESET_KEYS: PresetKey[] = ['run', 'debug', 'build', 'deps', 'fix', 'explain', 'test']

export function presetPrompt(key: PresetKey, ctx: PresetContext): string {
  switch (key) {
    case 'run':
      return '请运行当前项目：先用工具查看项目根目录与构建文件（pom.xml / build.gradle / package.json 等）判断项目类型与入口，确定运行命令后用 run_command 执行（会请求用户确认），执行后把关键输出（启动成功标志 / 端口 / 报错）汇报给我。'
    case 'debug':
      return '请以调试模式运行当前项目：先判断项目类型，选择带调试参数的运行方式（如 JVM 加 -Ddebug、Spring Boot 加 --debug，或打印详细日志的配置），用 run_command 执行（会请求用户确认），然后重点汇总日志里的 ERROR 与 WARN 及其原因。若控制台已有运行中的进程请先说明。'
    case 'build':
      return '请构建当前项目（跳过测试，如 mvn package -DskipTests 或 npm run build）：先确认构建方式，用 run_command 执行（会请求用户确认），结束后汇报构建结果与产物路径。'
    case 'deps':
      return '请拉取/刷新当前项目依赖（如 mvn dependency:resolve 或 npm install）：先确认包管理方式，用 run_command 执行（会请求用户确认），结束后汇报结果（新增/变更的依赖或失败原因）。'
    case 'fix':
      return (
        '请帮我修复最近的报错。先看下面的控制台输出定位原因，需要时用工具（read_file / search_symbols / search_text）查看相关代码，然后给出具体修改方案（文件、位置、改法）；如果修改很小且明确，说明改完后我可以手动应用。' +
        '\n\n最近控制台输出：\n' +
        (ctx.consoleTail || '（暂无输出，请先运行一次项目）')
      )
    case 'explain':
      return '请解释当前项目的结构：用工具浏览根目录、关键构建文件与源码目录，给出模块划分、技术栈（框架与版本）、配置要点与启动方式的简明项目地图。'
    case 'test':
      return '请为当前打开的文件生成单元测试骨架（只生成代码，不执行）：先用 read_file 查看该文件，再给出完整的测试类代码与依赖说明。当前文件：' + (ctx.activePath || '（未打开文件）')
  }
}

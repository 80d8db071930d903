// The drawing of a graph with force-graph: colours from the page's style
// variables, node sizes and labels, and the pointer callbacks the view needs.
import ForceGraph from 'force-graph'
import { labelShown } from './vaultGraph'

export interface ViewNode {
  id: string
  label: string
  radius: number
  degree: number
  grey: boolean
  highlight?: boolean
  x?: number
  y?: number
  fx?: number
  fy?: number
}

export interface ViewLink {
  source: string | ViewNode
  target: string | ViewNode
}

export interface ForceViewHandlers {
  nodeClick(node: ViewNode): void
  nodeRightClick(node: ViewNode, event: MouseEvent): void
  linkClick(link: ViewLink): void
  backgroundClick(at: { x: number; y: number }): void
  nodeDragEnd(node: ViewNode): void
  engineStop(): void
}

export const COOLDOWN_MS = 2400
const LINK_WIDTH = 0.8
/** Labels smaller than this on screen cannot be read and are not drawn. */
const MIN_LABEL_PX = 5
const LABEL_PX = 11
/** Node count from which the layout trades accuracy for speed. */
const LARGE_GRAPH = 2000

interface Colours {
  node: string
  active: string
  line: string
  text: string
  background: string
}

function readColours(): Colours {
  const css = getComputedStyle(document.documentElement)
  const v = (name: string, fallback: string) => css.getPropertyValue(name).trim() || fallback
  return {
    node: v('--graph-node', '#9a9ca3'),
    active: v('--graph-node-active', '#7c6cf0'),
    line: v('--graph-line', v('--graph-link', '#4a4d55')),
    text: v('--graph-text', '#dcdde0'),
    background: v('--background-primary', '#1e1f22'),
  }
}

const GREY = 'rgba(128, 128, 128, 0.55)'

export interface ForceView {
  setData(nodes: ViewNode[], links: ViewLink[]): void
  /** The links as drawn (their ends are node objects by then). */
  links(): ViewLink[]
  /** Whether links answer the pointer (off for the large automatic graph). */
  setLinkPointer(on: boolean): void
  refreshColours(): void
  relayout(): void
  resize(width: number, height: number): void
  /** Screen position of a node relative to the canvas, once laid out. */
  screenOf(id: string): { x: number; y: number } | null
  /** Keeps the current zoom and pan through later data changes. */
  holdView(): void
  /** Zooms so that every node is on screen. */
  fit(): void
  redraw(): void
  destroy(): void
}

export function createForceView(host: HTMLElement, on: ForceViewHandlers): ForceView {
  let colours = readColours()
  let nodes: ViewNode[] = []
  const graph = new ForceGraph<ViewNode, ViewLink>(host)
  graph
    .nodeId('id')
    .nodeRelSize(1)
    .nodeVal((n) => n.radius * n.radius)
    .nodeLabel(() => '')
    .linkWidth(LINK_WIDTH)
    .backgroundColor(colours.background)
    .cooldownTime(COOLDOWN_MS)
    .onNodeClick((n) => on.nodeClick(n))
    .onNodeRightClick((n, e) => on.nodeRightClick(n, e))
    .onLinkClick((l) => on.linkClick(l))
    .onBackgroundClick((e) => {
      const rect = host.getBoundingClientRect()
      on.backgroundClick(graph.screen2GraphCoords(e.clientX - rect.left, e.clientY - rect.top))
    })
    .onNodeDragEnd((n) => on.nodeDragEnd(n))
    .onEngineStop(() => on.engineStop())
    // Nodes are drawn in one pass per colour below (force-graph fills them one
    // by one); its own hit-testing canvas still draws each node.
    .nodeCanvasObjectMode(() => 'replace')
    .nodeCanvasObject(() => {})
    .onRenderFramePost((ctx, scale) => {
      const view = visibleArea(scale)
      drawNodes(ctx, view)
      drawLabels(ctx, scale, view)
    })
  paint()

  function paint(): void {
    // New accessor functions make force-graph repaint with the current colours and marks.
    graph.nodeColor((n) => colourOf(n))
    graph.linkColor(() => colours.line)
  }

  interface Area {
    x0: number
    y0: number
    x1: number
    y1: number
  }

  /** The graph area on screen, with a margin for labels wider than their node. */
  function visibleArea(scale: number): Area {
    const a = graph.screen2GraphCoords(0, 0)
    const b = graph.screen2GraphCoords(graph.width(), graph.height())
    const margin = 120 / scale
    return { x0: a.x - margin, y0: a.y - margin, x1: b.x + margin, y1: b.y + margin }
  }

  const onScreen = (n: ViewNode, v: Area) =>
    n.x !== undefined && n.y !== undefined && n.x >= v.x0 && n.x <= v.x1 && n.y >= v.y0 && n.y <= v.y1

  function colourOf(n: ViewNode): string {
    return n.highlight ? colours.active : n.grey ? GREY : colours.node
  }

  function drawNodes(ctx: CanvasRenderingContext2D, v: Area): void {
    const byColour = new Map<string, ViewNode[]>()
    for (const n of nodes) {
      if (!onScreen(n, v)) continue
      const c = colourOf(n)
      const list = byColour.get(c)
      if (list) list.push(n)
      else byColour.set(c, [n])
    }
    for (const [colour, list] of byColour) {
      ctx.beginPath()
      for (const n of list) {
        ctx.moveTo(n.x! + n.radius, n.y!)
        ctx.arc(n.x!, n.y!, n.radius, 0, 2 * Math.PI)
      }
      ctx.fillStyle = colour
      ctx.fill()
    }
  }

  function drawLabels(ctx: CanvasRenderingContext2D, scale: number, v: Area): void {
    const screenPx = LABEL_PX * Math.min(1, scale)
    if (screenPx < MIN_LABEL_PX) return
    const size = screenPx / scale
    ctx.save()
    ctx.font = `${size}px sans-serif`
    ctx.textAlign = 'center'
    ctx.textBaseline = 'top'
    ctx.fillStyle = colours.text
    for (const n of nodes) {
      if (!labelShown(scale, n.degree) || !onScreen(n, v)) continue
      ctx.fillText(n.label, n.x!, n.y! + n.radius + 1.5 / scale)
    }
    ctx.restore()
  }

  const noPointer = () => {}

  return {
    setData(next, links) {
      nodes = next
      // A coarser many-body approximation keeps ticks of large graphs short.
      const charge = graph.d3Force('charge') as unknown as { theta?: (t: number) => unknown } | undefined
      charge?.theta?.(next.length > LARGE_GRAPH ? 1.5 : 0.9)
      graph.graphData({ nodes: next, links })
    },
    links() {
      return graph.graphData().links
    },
    setLinkPointer(onOff) {
      graph.linkPointerAreaPaint(onOff ? (undefined as never) : noPointer)
    },
    refreshColours() {
      colours = readColours()
      graph.backgroundColor(colours.background)
      paint()
    },
    relayout() {
      for (const n of nodes) {
        n.fx = undefined
        n.fy = undefined
      }
      graph.d3ReheatSimulation()
    },
    resize(width, height) {
      graph.width(width).height(height)
    },
    screenOf(id) {
      const n = nodes.find((x) => x.id === id)
      if (!n || n.x === undefined || n.y === undefined) return null
      return graph.graph2ScreenCoords(n.x, n.y)
    },
    holdView() {
      // force-graph re-zooms by node count after each data change for as long
      // as the zoom is its own default; a zoom a hair off it is left alone.
      graph.zoom(graph.zoom() * (1 + 1e-6), 0)
    },
    fit() {
      if (!nodes.length) return
      graph.zoomToFit(0, 40)
      // A small graph is not blown up past twice its size.
      if (graph.zoom() > 2) graph.zoom(2, 0)
    },
    redraw: paint,
    destroy() {
      graph.pauseAnimation()
      graph._destructor()
    },
  }
}

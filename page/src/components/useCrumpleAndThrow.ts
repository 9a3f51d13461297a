import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  type Dispatch,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
  type SetStateAction,
} from 'react';
import { BALL_SIZE_PX } from './PaperBall';

export const CRUMPLE_DISPLACEMENT_MAX = 26;
export const CRUMPLE_MS = 520;
export const THROW_SLOP_PX = 4;
export const FLING_PX = 260;
const THROW_MS = 420;
const SPRING_BACK_MS = 380;
const SPRING_BACK_CLEAR_MS = 400;

export type StagePhase = 'tillet' | 'crumpling' | 'ball';

export interface BallPoint {
  x: number;
  y: number;
}

export interface CrumpleAndThrowParts {
  hostRef: RefObject<HTMLDivElement | null>;
  mainRef: RefObject<HTMLDivElement | null>;
  gripRef: RefObject<HTMLButtonElement | null>;
  displacementRef: RefObject<SVGFEDisplacementMapElement | null>;
  filterId: string;
  reduceMotion: boolean;
  onThrowAway: () => void;
  setPhase: Dispatch<SetStateAction<StagePhase>>;
  setBallSeed: Dispatch<SetStateAction<number>>;
}

function ballTransform(x: string, y: string): string {
  return `translate(calc(-50% + ${x}px), calc(-50% + ${y}px))`;
}

/** The scrunch, the ball's drag and its throw, acting on the stage's elements. */
export function useCrumpleAndThrow(parts: CrumpleAndThrowParts) {
  const latest = useRef(parts);
  useLayoutEffect(() => {
    latest.current = parts;
  });
  const ballHome = useRef<BallPoint>({ x: 0, y: 0 });
  const ballDrag = useRef<BallPoint>({ x: 0, y: 0 });
  const crumpleBusy = useRef(false);
  const throwing = useRef(false);
  const endDrag = useRef<(() => void) | null>(null);

  useEffect(() => () => endDrag.current?.(), []);

  const crumple = useCallback(async () => {
    const { hostRef, mainRef, displacementRef, filterId, reduceMotion, setPhase, setBallSeed } = latest.current;
    const host = hostRef.current;
    const main = mainRef.current;
    if (!host || !main || crumpleBusy.current) return;
    crumpleBusy.current = true;

    const paper = host.getBoundingClientRect();
    const frame = main.getBoundingClientRect();
    ballHome.current = { x: paper.left + paper.width / 2 - frame.left, y: paper.top + paper.height / 2 - frame.top };
    ballDrag.current = { x: 0, y: 0 };
    setBallSeed(Math.random());
    setPhase('crumpling');
    if (reduceMotion) {
      setPhase('ball');
      crumpleBusy.current = false;
      return;
    }

    const sx = BALL_SIZE_PX / paper.width;
    const sy = BALL_SIZE_PX / paper.height;
    const t0 = performance.now();
    const displacement = displacementRef.current;
    host.style.filter = `url(#${filterId})`;
    let wrinkling = true;
    let frameId = 0;
    const wrinkle = (time: number) => {
      if (!wrinkling) return;
      const k = Math.min(1, Math.max(0, (time - t0) / CRUMPLE_MS));
      const p = 1 - (1 - k) ** 3;
      displacement?.setAttribute('scale', (p * CRUMPLE_DISPLACEMENT_MAX).toFixed(2));
      host.style.setProperty('--crumple', p.toFixed(3));
      if (k < 1) frameId = requestAnimationFrame(wrinkle);
    };
    frameId = requestAnimationFrame(wrinkle);

    const shrink = host.animate(
      [
        { transform: 'scale(1,1) rotate(0deg)', opacity: 1 },
        { offset: 0.55, transform: `scale(${(1 + sx) / 2},${(1 + sy) / 2}) rotate(-6deg)`, opacity: 1 },
        { transform: `scale(${sx},${sy}) rotate(10deg)`, opacity: 0 },
      ],
      { duration: CRUMPLE_MS, easing: 'cubic-bezier(.4,0,.6,1)', fill: 'forwards' },
    );
    await shrink.finished.catch(() => {});

    host.style.visibility = 'hidden';
    setPhase('ball');
    wrinkling = false;
    cancelAnimationFrame(frameId);
    shrink.cancel();
    host.style.filter = '';
    host.style.setProperty('--crumple', '0');
    displacement?.setAttribute('scale', '0');
    crumpleBusy.current = false;
  }, []);

  const moveBall = useCallback(() => {
    const grip = latest.current.gripRef.current;
    if (!grip) return;
    const { x, y } = ballDrag.current;
    grip.style.transform = ballTransform(x.toFixed(1), y.toFixed(1));
  }, []);

  const finishThrow = useCallback(() => {
    ballDrag.current = { x: 0, y: 0 };
    throwing.current = false;
    latest.current.setPhase('tillet');
    latest.current.onThrowAway();
  }, []);

  // One throw at a time: a press on the ball in flight would otherwise start a second new tillet.
  const throwBall = useCallback(async () => {
    if (throwing.current) return;
    throwing.current = true;
    const grip = latest.current.gripRef.current;
    if (!grip || latest.current.reduceMotion) {
      finishThrow();
      return;
    }
    const { x, y } = ballDrag.current;
    const len = Math.hypot(x, y);
    const [ux, uy] = len > THROW_SLOP_PX ? [x / len, y / len] : [0, 1];
    const flight = grip.animate(
      [
        { transform: grip.style.transform || 'translate(-50%,-50%)', opacity: 1 },
        {
          transform: `${ballTransform((x + ux * FLING_PX).toFixed(0), (y + uy * FLING_PX).toFixed(0))} scale(0.3) rotate(${(ux * 90).toFixed(0)}deg)`,
          opacity: 0,
        },
      ],
      { duration: THROW_MS, easing: 'cubic-bezier(.3,0,.7,1)', fill: 'forwards' },
    );
    await flight.finished.catch(() => {});
    finishThrow();
  }, [finishThrow]);

  const ballPointerDown = useCallback(
    (event: ReactPointerEvent<HTMLButtonElement>) => {
      if (event.button !== 0 || throwing.current) return;
      endDrag.current?.();
      const startX = event.clientX;
      const startY = event.clientY;
      let moving = false;

      const onMove = (e: PointerEvent) => {
        const dx = e.clientX - startX;
        const dy = e.clientY - startY;
        if (!moving && Math.hypot(dx, dy) < THROW_SLOP_PX) return;
        moving = true;
        document.body.style.userSelect = 'none';
        ballDrag.current = { x: dx, y: dy };
        moveBall();
      };
      const stop = () => {
        window.removeEventListener('pointermove', onMove);
        window.removeEventListener('pointerup', onRelease);
        window.removeEventListener('pointercancel', onRelease);
        window.removeEventListener('blur', onBlur);
        document.body.style.userSelect = '';
        endDrag.current = null;
      };
      const onRelease = () => {
        stop();
        void throwBall();
      };
      const onBlur = () => {
        stop();
        const grip = latest.current.gripRef.current;
        if (grip && !latest.current.reduceMotion) {
          grip.style.transition = `transform ${SPRING_BACK_MS}ms cubic-bezier(.2,.9,.3,1)`;
          setTimeout(() => {
            const still = latest.current.gripRef.current;
            if (still) still.style.transition = '';
          }, SPRING_BACK_CLEAR_MS);
        }
        ballDrag.current = { x: 0, y: 0 };
        moveBall();
      };

      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onRelease);
      window.addEventListener('pointercancel', onRelease);
      window.addEventListener('blur', onBlur);
      endDrag.current = stop;
    },
    [moveBall, throwBall],
  );

  return { ballHome, crumple, throwBall, ballPointerDown };
}

#pragma once
// How a view that starts or opens work tells the user what happened: each notice of
// the launch as a toast on the view's overlay.

class QWidget;

namespace wendrake {

class WorkLaunchView;

// The launch view of `context`: its notices as toasts, looked up in the user's
// language when they have a key (as they stand outside a provider scope). Nothing
// is shown once `context` is gone.
WorkLaunchView workLaunchViewFor(QWidget* context);

}  // namespace wendrake

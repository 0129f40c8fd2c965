#include <background/background_solid_inserter.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <background/background_solid_inserter_impl.hpp>
#include <background/orchestrator.hpp>

namespace
{
    using orvane::index_t;

    /// The work queue of one insertion run. A failed element (an
    /// OpenOrvaneException of its insertion) is stamped anew and queued
    /// again; any other exception leaves the run at once.
    ///
    /// A failed insertion leaves nothing behind: the element is tried once
    /// more on what its attempt left (insert_again), and when that fails
    /// too the solid is rolled back to the state it had before the first
    /// of the two attempts. The edits of an attempt that
    /// failed (pieces of the element cut in, repair edits of a pass that
    /// gave up) would otherwise stay around the place where it failed, and
    /// every later attempt there, of this element or of its neighbours,
    /// would start from a worse solid than the one before: in a cluster of
    /// vertices a few 1e-6 apart, each attempt leaves more vertices near
    /// the cluster and the solid grows without bound.
    ///
    /// The solid's undo log records the edits since the checkpoint, which
    /// is set at the start of the run and then every
    /// MAX_CHECKPOINT_INTERVAL successes rather than before every attempt,
    /// since setting it costs a copy of the modifier's vertex map. A
    /// failure rolls back to the checkpoint and inserts again the elements
    /// inserted since, in the same order, which brings the solid to the
    /// state it had before the failed attempt. Where elements fail, the
    /// next checkpoint comes after MIN_CHECKPOINT_INTERVAL successes and
    /// the interval doubles back to its bound while nothing fails, so that
    /// a failing element retried after each success does not make many
    /// others be inserted again and again.
    class InserterOrchestrator : public orvane::internal::Orchestrator< index_t >
    {
    public:
        InserterOrchestrator( orvane::ProgressLogger& logger,
            orvane::internal::BackgroundSolidInserter::Impl& inserter )
            : logger_( logger ), inserter_( inserter )
        {
        }

        /// Every element the run did not insert, each once: the one whose
        /// insertion was interrupted by an exception that is not a failure
        /// of the element and those a roll-back could not insert again,
        /// then the queued ones in queue order.
        [[nodiscard]] std::vector< index_t > elements_not_inserted() const
        {
            std::vector< index_t > elements;
            if( in_progress_ )
            {
                elements.push_back( in_progress_.value() );
            }
            elements.insert( elements.end(), undone_.begin(), undone_.end() );
            for( const auto element : queued_elements() )
            {
                if( std::find( elements.begin(), elements.end(), element )
                    == elements.end() )
                {
                    elements.push_back( element );
                }
            }
            return elements;
        }

    protected:
        [[nodiscard]] orvane::internal::BackgroundSolidInserter::Impl& inserter()
        {
            return inserter_;
        }

    private:
        /// Most successes between two checkpoints.
        static constexpr std::size_t MAX_CHECKPOINT_INTERVAL = 64;
        /// Fewest successes between two checkpoints, after a failure.
        static constexpr std::size_t MIN_CHECKPOINT_INTERVAL = 8;

        bool skip_element( const Entry& /*entry*/ ) final
        {
            return false;
        }

        Result process_element( const Entry& entry ) final
        {
            if( !has_checkpoint_ || inserted_since_.size() >= interval_ )
            {
                take_checkpoint();
            }
            in_progress_ = entry.first;
            const auto first_new = inserter_.solid().nb_polyhedra();
            try
            {
                insert_element( entry.first );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                if( !insert_again( entry.first, first_new ) )
                {
                    in_progress_.reset();
                    auto again = roll_back();
                    again.push_back( entry.first );
                    return { false, {}, std::move( again ) };
                }
            }
            catch( ... )
            {
                // The run ends: the element in progress is reported as not
                // inserted, so none of its pieces may stay in the solid.
                undone_ = roll_back();
                throw;
            }
            in_progress_.reset();
            inserted_since_.push_back( entry.first );
            logger_.increment();
            return { true, {}, {} };
        }

        /// Tries the element once more on what its failed attempt left: a
        /// failure often comes from the repair of one step, after which
        /// the pieces already cut in let the element go in. True on
        /// success; the solid is then kept as it is, and the next
        /// checkpoint taken before the next attempt, since inserting the
        /// element again from the checkpoint would not take this road.
        ///
        /// The failed attempt stopped in the middle of a repair, so the
        /// tetrahedra it made (numbered from `first_new` on) may still hold
        /// defects at the 1e-6 scale, while the second attempt repairs only
        /// the tetrahedra it makes itself. Left there, such defects are
        /// facets of two surfaces closer than 1e-6, which the extraction
        /// hands on as crossing triangles. Once the element is in, the
        /// tetrahedra of both attempts are repaired again, from a
        /// checkpoint: when that repair gives up, its edits are undone and
        /// the element stays in as the second attempt left it, the defects
        /// left for the repairs of later insertions and passes (failing the
        /// element there would roll back an insertion those can resolve).
        bool insert_again( index_t element, index_t first_new )
        {
            try
            {
                insert_element( element );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                return false;
            }
            has_checkpoint_ = false;
            inserter_.save_checkpoint();
            try
            {
                auto context = inserter_.make_edit_context();
                context->repair_epsilon_from( first_new );
                context->repair_quality( first_new );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                inserter_.restore_checkpoint();
            }
            return true;
        }

        void take_checkpoint()
        {
            if( has_checkpoint_ && replays_agree_ )
            {
                interval_ = std::min( 2 * interval_, MAX_CHECKPOINT_INTERVAL );
            }
            inserter_.save_checkpoint();
            has_checkpoint_ = true;
            inserted_since_.clear();
        }

        /// Brings the solid back to its state before the attempt that just
        /// failed; returns the elements to queue again besides the failed
        /// one. Those are empty unless inserting again an element inserted
        /// since the checkpoint failed, which a deterministic insertion
        /// never does: then the solid stays at the checkpoint, every
        /// element inserted since is queued again, and from then on a
        /// checkpoint is taken after every success so that no element is
        /// inserted twice.
        std::vector< index_t > roll_back()
        {
            inserter_.restore_checkpoint();
            interval_ = MIN_CHECKPOINT_INTERVAL;
            auto inserted = std::move( inserted_since_ );
            inserted_since_.clear();
            if( inserted.empty() )
            {
                return {};
            }
            try
            {
                for( const auto element : inserted )
                {
                    insert_element( element );
                }
            }
            catch( const orvane::OpenOrvaneException& )
            {
                inserter_.restore_checkpoint();
                replays_agree_ = false;
                interval_ = 1;
                return inserted;
            }
            catch( ... )
            {
                // The run ends: the elements inserted since the checkpoint
                // are reported with the others not inserted.
                inserter_.restore_checkpoint();
                undone_ = std::move( inserted );
                throw;
            }
            // The checkpoint is older than the solid now.
            has_checkpoint_ = false;
            return {};
        }

        bool stop_on_limit() final
        {
            return false;
        }

        bool double_skip_limit() final
        {
            return false;
        }

        virtual void insert_element( index_t element ) = 0;

    private:
        orvane::ProgressLogger& logger_;
        orvane::internal::BackgroundSolidInserter::Impl& inserter_;
        std::optional< index_t > in_progress_;
        /// The elements inserted since the checkpoint, in order.
        std::vector< index_t > inserted_since_;
        std::size_t interval_{ MAX_CHECKPOINT_INTERVAL };
        bool has_checkpoint_{ false };
        /// False once inserting an element again gave another outcome.
        bool replays_agree_{ true };
        /// Elements a roll-back at the end of the run left out.
        std::vector< index_t > undone_;
    };

    class PolygonOrchestrator final : public InserterOrchestrator
    {
    public:
        PolygonOrchestrator( orvane::ProgressLogger& logger,
            orvane::internal::BackgroundSolidInserter::Impl& inserter,
            const orvane::SurfaceMesh< 3 >& surface )
            : InserterOrchestrator( logger, inserter ), surface_( surface )
        {
        }

    private:
        void insert_element( index_t polygon ) final
        {
            inserter().insert_polygon( surface_.id(), surface_, polygon );
        }

    private:
        const orvane::SurfaceMesh< 3 >& surface_;
    };

    class EdgeOrchestrator final : public InserterOrchestrator
    {
    public:
        EdgeOrchestrator( orvane::ProgressLogger& logger,
            orvane::internal::BackgroundSolidInserter::Impl& inserter,
            const orvane::EdgedCurve< 3 >& curve )
            : InserterOrchestrator( logger, inserter ), curve_( curve )
        {
        }

    private:
        void insert_element( index_t edge ) final
        {
            inserter().insert_curve_edge(
                curve_, edge, curve_.edge_vertices( edge ) );
        }

    private:
        const orvane::EdgedCurve< 3 >& curve_;
    };

    /// Runs the queue over the listed elements and compacts the solid
    /// either way; a run that does not insert everything throws the
    /// exception listing what was left.
    void run_insertion( orvane::internal::BackgroundSolidInserter::Impl& inserter,
        InserterOrchestrator& orchestrator,
        absl::Span< const index_t > elements,
        std::string_view operation,
        std::string_view element_kind )
    {
        try
        {
            for( const auto element : elements )
            {
                orchestrator.add_element( element );
            }
            orchestrator.set_default_max_steps();
            orchestrator.process_queue();
        }
        catch( ... )
        {
            auto not_inserted = orchestrator.elements_not_inserted();
            inserter.compact();
            throw orvane::internal::BackgroundInsertionException{ operation,
                element_kind, std::move( not_inserted ) };
        }
        inserter.compact();
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        BackgroundInsertionException::BackgroundInsertionException(
            std::string_view operation,
            std::string_view element_kind,
            std::vector< index_t > elements )
            : OpenOrvaneException( "[BackgroundSolidInserter::", operation,
                  "] Not all ", element_kind, " have been inserted in BackgroundSolid" ),
              elements_( std::move( elements ) )
        {
        }

        BackgroundInsertionException::~BackgroundInsertionException() = default;

        BackgroundSolidInserter::Impl::Impl( BackgroundSolid& solid )
            : solid_( solid ),
              builder_( solid ),
              modifier_( solid, builder_ ),
              skin_( TriangulatedSurface< 3 >::create() )
        {
            auto skin_builder = TriangulatedSurfaceBuilder< 3 >::create( *skin_ );
            absl::flat_hash_map< index_t, index_t > skin_vertices;
            const auto& facets = solid_.facets();
            for( index_t tetrahedron = 0; tetrahedron < solid_.nb_polyhedra();
                 tetrahedron++ )
            {
                for( local_index_t local = 0; local < 4; local++ )
                {
                    const PolyhedronFacet facet{ tetrahedron, local };
                    if( !solid_.is_polyhedron_facet_on_border( facet ) )
                    {
                        continue;
                    }
                    const auto vertices = solid_.polyhedron_facet_vertices( facet );
                    std::array< index_t, 3 > corners{};
                    for( local_index_t corner = 0; corner < 3; corner++ )
                    {
                        const auto [found, inserted] =
                            skin_vertices.try_emplace( vertices[corner], NO_ID );
                        if( inserted )
                        {
                            found->second = skin_builder->create_point(
                                solid_.point( vertices[corner] ) );
                        }
                        corners[corner] = found->second;
                    }
                    const auto triangle = skin_builder->create_triangle( corners );
                    const auto facet_id =
                        facets.facet_from_vertices( vertices ).value();
                    builder_.add_init_facet_id( skin_id_, triangle, { facet_id } );
                    skin_facet_vertices_.emplace_back(
                        vertices.begin(), vertices.end() );
                }
            }
            skin_tree_ = create_aabb_tree( *skin_ );
        }

        BackgroundSolidInserter::Impl::~Impl()
        {
            builder_.stop_undo_log();
            // Every facet of the table is visited, not only the border ones:
            // a repair that re-inserts a removed vertex may hand a border
            // facet's records to facets inside the solid.
            const auto& facets = solid_.facets();
            std::vector< index_t > skin_triangles;
            for( index_t facet = 0; facet < facets.nb_facets(); facet++ )
            {
                skin_triangles.clear();
                for( const auto& record : solid_.init_facet_ids( facet ) )
                {
                    if( record.mesh_id == skin_id_ )
                    {
                        skin_triangles.push_back( record.element );
                    }
                }
                for( const auto triangle : skin_triangles )
                {
                    builder_.remove_init_facet_id( skin_id_, triangle, facet );
                }
            }
        }

        std::unique_ptr< InsertionEditContext >
            BackgroundSolidInserter::Impl::make_edit_context(
                std::vector< index_t > tracked_vertices )
        {
            return std::make_unique< InsertionEditContext >( solid_, modifier_,
                builder_, std::move( tracked_vertices ), &quality_memo_ );
        }

        void BackgroundSolidInserter::Impl::compact()
        {
            // The clean-up renumbers the vertices and forgets the merges:
            // the skin's corners are translated to the vertices they have
            // become, then renumbered, so that skin_vertex stays right in
            // the later runs.
            for( auto& corners : skin_facet_vertices_ )
            {
                for( auto& vertex : corners )
                {
                    vertex = modifier_.updated_vertex( vertex );
                }
            }
            // The clean-up renumbers everything: a checkpoint taken before
            // means nothing after it, and its log would copy every table.
            builder_.stop_undo_log();
            checkpoint_vertex_map_.clear();
            checkpoint_vertex_log_.reset();
            const auto clean = modifier_.clean();
            for( auto& corners : skin_facet_vertices_ )
            {
                for( auto& vertex : corners )
                {
                    vertex = vertex < clean.vertices.size()
                                 ? clean.vertices[vertex]
                                 : NO_ID;
                }
            }
        }

        void BackgroundSolidInserter::Impl::save_checkpoint()
        {
            builder_.start_undo_log();
            // The merges of a run pile up in the vertex map, which a copy at
            // every checkpoint would read whole again and again. While the
            // map's generation stays, it only gains keys, listed in its log:
            // the copy takes in those added since it was brought up to date,
            // each with the vertex it now leads to, so that it answers as
            // the map does.
            const auto generation = modifier_.vertex_map_generation();
            const auto& log = modifier_.vertex_map_log();
            if( !checkpoint_vertex_log_
                || checkpoint_vertex_log_->first != generation
                || checkpoint_vertex_log_->second > log.size() )
            {
                checkpoint_vertex_map_ = modifier_.saved_vertex_map();
            }
            else
            {
                for( auto position = checkpoint_vertex_log_->second;
                     position < log.size(); position++ )
                {
                    const auto merged = log[position];
                    checkpoint_vertex_map_[merged] =
                        modifier_.updated_vertex( merged );
                }
            }
            checkpoint_vertex_log_.emplace(
                modifier_.vertex_map_generation(), log.size() );
        }

        void BackgroundSolidInserter::Impl::restore_checkpoint()
        {
            builder_.undo_changes();
            modifier_.restore_vertex_map( checkpoint_vertex_map_ );
            // The map is the copy now, its log restarted.
            checkpoint_vertex_log_.emplace( modifier_.vertex_map_generation(), 0 );
        }

        void BackgroundSolidInserter::Impl::insert_surface(
            const SurfaceMesh< 3 >& surface, absl::Span< const index_t > polygons )
        {
            ProgressLogger logger{ absl::StrCat( "Insertion of surface ",
                                       std::string{ surface.name() }, " (",
                                       surface.id().string(), "): " ),
                static_cast< index_t >( polygons.size() ) };
            if( !surface.are_edges_enabled() )
            {
                surface.enable_edges();
            }
            inserted_surfaces_[surface.id()] = &surface;
            PolygonOrchestrator orchestrator{ logger, *this, surface };
            try
            {
                run_insertion(
                    *this, orchestrator, polygons, "insert_surface", "polygons" );
            }
            catch( const BackgroundInsertionException& error )
            {
                // A polygon whose insertion stopped half-way has some of its
                // facets in the solid: extracted, they would make a piece of
                // surface with a ragged border where the rest is missing.
                // The polygons not inserted are reported and stay as they
                // are in their mesh, so no facet may stand for them.
                builder_.remove_polygon_records( surface.id(), error.elements() );
                throw;
            }
        }

        void BackgroundSolidInserter::Impl::insert_curve(
            const EdgedCurve< 3 >& curve, absl::Span< const index_t > edges )
        {
            ProgressLogger logger{ absl::StrCat( "Insertion of curve ",
                                       std::string{ curve.name() }, " (", curve.id().string(),
                                       "): " ),
                static_cast< index_t >( edges.size() ) };
            EdgeOrchestrator orchestrator{ logger, *this, curve };
            try
            {
                run_insertion( *this, orchestrator, edges, "insert_curve", "edges" );
            }
            catch( const BackgroundInsertionException& error )
            {
                // The same for curves: an edge not inserted stays as it is in
                // its curve, so no background edge may stand for it.
                builder_.remove_edge_records( curve.id(), error.elements() );
                throw;
            }
        }

        void BackgroundSolidInserter::Impl::insert_polygon(
            const uuid& surface_id, const SurfaceMesh< 3 >& surface, index_t polygon )
        {
            std::array< EdgeInsertion, 3 > edges;
            for( local_index_t i = 0; i < 3; i++ )
            {
                const auto vertices =
                    surface.polygon_edge_vertices( { polygon, i } );
                const auto edge =
                    surface.edges().edge_from_vertices( vertices ).value();
                edges[i] = insert_surface_edge( surface, edge, vertices );
            }
            insert_polygon_facet( surface_id, polygon, edges );
        }

        BackgroundSolidInserter::BackgroundSolidInserter( BackgroundSolid& solid )
            : impl_( std::make_unique< Impl >( solid ) )
        {
        }

        BackgroundSolidInserter::~BackgroundSolidInserter() = default;

        void BackgroundSolidInserter::insert_surface(
            const SurfaceMesh< 3 >& surface, absl::Span< const index_t > polygons )
        {
            impl_->insert_surface( surface, polygons );
        }

        void BackgroundSolidInserter::insert_curve(
            const EdgedCurve< 3 >& curve, absl::Span< const index_t > edges )
        {
            impl_->insert_curve( curve, edges );
        }

        std::optional< Point< 3 > > BackgroundSolidInserter::inserted_point(
            const MeshVertex& vertex ) const
        {
            return impl_->inserted_point( vertex );
        }
    } // namespace internal
} // namespace orvane

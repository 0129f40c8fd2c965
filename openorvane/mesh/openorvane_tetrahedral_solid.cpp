/*
 * Stores a tetrahedral solid as flat per-tetrahedron and per-vertex arrays held in a private Impl,
 * and lets the builder edit them under an undo log. The solid's getters read the Impl directly,
 * while declare_storage gives the base class pointers to the Impl arrays, so it must run again
 * whenever impl_ is replaced. Builder edits go through Impl setters that save a tetrahedron or
 * vertex row before its first change; edits that remove or renumber entries instead keep one whole
 * copy of every array. undo_changes restores that copy, replays the saved rows over it, then trims
 * the arrays to the logged sizes.
 */
#include <openorvane/mesh/openorvane_tetrahedral_solid.hpp>

#include <optional>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/row_undo_log.hpp>
#include <openorvane/mesh/coordinates.hpp>

namespace orvane
{
    template < index_t dimension >
    class OpenOrvaneTetrahedralSolid< dimension >::Impl
    {
    public:
        const std::vector< index_t >& vertices() const
        {
            return vertices_;
        }

        const std::vector< index_t >& adjacents() const
        {
            return adjacents_;
        }

        // Each tetrahedron owns four consecutive entries, so the count is the size divided by
        // four; for example, 12 entries give 3 tetrahedra.
        index_t nb_tetrahedra() const
        {
            return static_cast< index_t >( vertices_.size() / 4 );
        }

        // Entry 4t + v holds local vertex v of tetrahedron t; local vertex 2 of tetrahedron 5 is
        // at index 22.
        index_t vertex( const PolyhedronVertex& polyhedron_vertex ) const
        {
            return vertices_[4 * polyhedron_vertex.polyhedron_id
                             + polyhedron_vertex.vertex_id];
        }

        void set_vertex(
            const PolyhedronVertex& polyhedron_vertex, index_t vertex_id )
        {
            // The row is saved before the write, so the log keeps the value from before the
            // change.
            save_tetrahedron( polyhedron_vertex.polyhedron_id );
            vertices_[4 * polyhedron_vertex.polyhedron_id
                      + polyhedron_vertex.vertex_id] = vertex_id;
        }

        index_t adjacent( const PolyhedronFacet& facet ) const
        {
            return adjacents_[4 * facet.polyhedron_id + facet.facet_id];
        }

        void set_adjacent( const PolyhedronFacet& facet, index_t adjacent_id )
        {
            save_tetrahedron( facet.polyhedron_id );
            adjacents_[4 * facet.polyhedron_id + facet.facet_id] = adjacent_id;
        }

        PolyhedronVertex around_vertex( index_t vertex_id ) const
        {
            return around_vertex_[vertex_id];
        }

        void set_around_vertex(
            index_t vertex_id, const PolyhedronVertex& polyhedron_vertex )
        {
            save_vertex( vertex_id );
            around_vertex_[vertex_id] = polyhedron_vertex;
        }

        void set_point( index_t vertex_id, const Point< dimension >& point )
        {
            // Only a vertex that already exists has a stored point and around entry to save;
            // asking for a row past the end would read outside the arrays.
            if( vertex_id < coordinates_.nb_points() )
            {
                save_vertex( vertex_id );
            }
            coordinates_.set_point( vertex_id, point );
        }

        index_t create_tetrahedron( const std::array< index_t, 4 >& vertices )
        {
            // The new tetrahedron's id is the count before appending, and its four adjacents start
            // as NO_ID until set_adjacent fills them.
            const auto id = nb_tetrahedra();
            vertices_.insert( vertices_.end(), vertices.begin(), vertices.end() );
            adjacents_.insert( adjacents_.end(), 4, NO_ID );
            return id;
        }

        void resize_vertices( index_t nb_vertices )
        {
            // Shrinking below the count the vertex log holds drops vertices that undo must bring
            // back, so the whole arrays are kept first. Growing needs no save, because undo trims
            // the new vertices off.
            if( nb_vertices < undo_log_.vertices.size() )
            {
                save_all_before_change();
            }
            coordinates_.resize( nb_vertices );
            around_vertex_.resize( nb_vertices );
        }

        void delete_vertices(
            const std::vector< bool >& to_delete, const OldToNew& old2new )
        {
            // Deleting shifts later vertices and renumbers corners, so per-row saves could no
            // longer be matched by index; the whole arrays are kept instead.
            save_all_before_change();
            coordinates_.delete_points( to_delete );
            delete_vector_elements( to_delete, around_vertex_ );
            // Remaps tetrahedron corners through old2new: with old2new {0, NO_ID, 1}, a corner 2
            // becomes 1. NO_ID corners and ids beyond old2new are left as they are. Adjacents
            // refer to tetrahedra and are not changed here.
            for( auto& vertex : vertices_ )
            {
                if( vertex != NO_ID && vertex < old2new.size() )
                {
                    vertex = old2new[vertex];
                }
            }
        }

        void delete_tetrahedra(
            const std::vector< bool >& to_delete, const OldToNew& old2new )
        {
            save_all_before_change();
            // Compacts in place. kept never exceeds t, so each write lands on a row already read.
            // With to_delete {false, true, false}, row 0 stays, row 2 moves to row 1, and 8
            // entries remain. to_delete needs one entry for every tetrahedron.
            index_t kept{ 0 };
            for( index_t t = 0; t < nb_tetrahedra(); t++ )
            {
                if( to_delete[t] )
                {
                    continue;
                }
                for( index_t i = 0; i < 4; i++ )
                {
                    vertices_[4 * kept + i] = vertices_[4 * t + i];
                    const auto adjacent = adjacents_[4 * t + i];
                    // Neighbour ids are renumbered through old2new; a missing neighbour, or an id
                    // beyond old2new, becomes NO_ID.
                    adjacents_[4 * kept + i] =
                        adjacent == NO_ID || adjacent >= old2new.size()
                            ? NO_ID
                            : old2new[adjacent];
                }
                kept++;
            }
            vertices_.resize( 4 * static_cast< std::size_t >( kept ) );
            adjacents_.resize( 4 * static_cast< std::size_t >( kept ) );
            release_unused_capacity( vertices_ );
            release_unused_capacity( adjacents_ );
        }

        const CoordinateArray< dimension >& coordinates() const
        {
            return coordinates_;
        }

        void clear_polyhedra()
        {
            // Clearing removes every tetrahedron row, so the whole arrays are kept first.
            save_all_before_change();
            vertices_.clear();
            adjacents_.clear();
        }

        // Only capacity changes, so nothing is saved.
        void reserve( index_t nb_tetrahedra )
        {
            vertices_.reserve( 4 * static_cast< std::size_t >( nb_tetrahedra ) );
            adjacents_.reserve( 4 * static_cast< std::size_t >( nb_tetrahedra ) );
        }

        /// Starts recording the changes of the arrays: the tetrahedra and
        /// vertices that exist now are saved at their first change, those
        /// created later are cut off by undo_changes.
        void start_undo_log()
        {
            undo_log_.recording = true;
            // Drops a snapshot left from an earlier recording, so that undo returns to this point.
            undo_log_.all.reset();
            undo_log_.tetrahedra.start( nb_tetrahedra() );
            undo_log_.vertices.start( coordinates_.nb_points() );
        }

        /// Brings the arrays back to the start of the log; recording goes
        /// on from there.
        void undo_changes()
        {
            if( !undo_log_.recording )
            {
                return;
            }
            // The snapshot is restored first. The rows saved before it was taken then roll back
            // the changes made before it, so the result is the state at start.
            if( undo_log_.all )
            {
                auto& all = undo_log_.all.value();
                vertices_ = std::move( all.vertices );
                adjacents_ = std::move( all.adjacents );
                around_vertex_ = std::move( all.around_vertex );
                coordinates_ = std::move( all.coordinates );
                undo_log_.all.reset();
            }
            undo_log_.tetrahedra.undo(
                [this]( index_t tetrahedron, TetrahedronRow&& row ) {
                    std::copy( row.vertices.begin(), row.vertices.end(),
                        vertices_.begin() + 4 * std::size_t{ tetrahedron } );
                    std::copy( row.adjacents.begin(), row.adjacents.end(),
                        adjacents_.begin() + 4 * std::size_t{ tetrahedron } );
                } );
            undo_log_.vertices.undo( [this]( index_t vertex, VertexRow&& row ) {
                around_vertex_[vertex] = row.around;
                coordinates_.set_point( vertex, row.point );
            } );
            // Trimming last removes tetrahedra and vertices appended after the start, whether they
            // came from the snapshot or from later edits.
            const auto nb_tetrahedra = undo_log_.tetrahedra.size();
            vertices_.resize( 4 * std::size_t{ nb_tetrahedra } );
            adjacents_.resize( 4 * std::size_t{ nb_tetrahedra } );
            const auto nb_vertices = undo_log_.vertices.size();
            around_vertex_.resize( nb_vertices );
            coordinates_.resize( nb_vertices );
        }

        void stop_undo_log()
        {
            // Replaces the whole log: recording stops, and any snapshot and saved rows are freed.
            undo_log_ = UndoLog{};
        }

        /// Keeps every array before an edit that removes or renumbers
        /// entries (the rows saved before then bring them back to the
        /// start).
        void save_all_before_change()
        {
            // Only the first such edit since start takes a snapshot. A later snapshot would
            // already contain changes that undo must reverse.
            if( undo_log_.recording && !undo_log_.all )
            {
                undo_log_.all = Arrays{ vertices_, adjacents_, around_vertex_,
                    coordinates_ };
            }
        }

    private:
        // Both halves of one tetrahedron's entries, saved together at its first change.
        struct TetrahedronRow
        {
            std::array< index_t, 4 > vertices;
            std::array< index_t, 4 > adjacents;
        };

        // The around entry and the point of one vertex, saved together at its first change.
        struct VertexRow
        {
            PolyhedronVertex around;
            Point< dimension > point;
        };

        // Full copies of every array, taken once by save_all_before_change.
        struct Arrays
        {
            std::vector< index_t > vertices;
            std::vector< index_t > adjacents;
            std::vector< PolyhedronVertex > around_vertex;
            CoordinateArray< dimension > coordinates;
        };

        struct UndoLog
        {
            bool recording{ false };
            detail::RowUndoLog< TetrahedronRow > tetrahedra;
            detail::RowUndoLog< VertexRow > vertices;
            // Set by the first removing or renumbering edit, and cleared by undo_changes and
            // start_undo_log.
            std::optional< Arrays > all;
        };

        void save_tetrahedron( index_t tetrahedron )
        {
            // Once a snapshot exists, no row is saved. Restoring the snapshot returns this
            // tetrahedron to its state at snapshot time, and any earlier row finishes the
            // rollback.
            if( !undo_log_.all && undo_log_.tetrahedra.needs_saving( tetrahedron ) )
            {
                TetrahedronRow row;
                const auto first = 4 * std::size_t{ tetrahedron };
                std::copy_n( vertices_.begin() + first, 4, row.vertices.begin() );
                std::copy_n( adjacents_.begin() + first, 4, row.adjacents.begin() );
                undo_log_.tetrahedra.save( tetrahedron, row );
            }
        }

        void save_vertex( index_t vertex )
        {
            if( !undo_log_.all && undo_log_.vertices.needs_saving( vertex ) )
            {
                undo_log_.vertices.save(
                    vertex, { around_vertex_[vertex], coordinates_.point( vertex ) } );
            }
        }

    private:
        // Four entries per tetrahedron, in local order.
        std::vector< index_t > vertices_;
        // Entry 4t + f is the tetrahedron across facet f of t, or NO_ID.
        std::vector< index_t > adjacents_;
        // One PolyhedronVertex per vertex, kept the same length as coordinates_ by resize_vertices
        // and delete_vertices.
        std::vector< PolyhedronVertex > around_vertex_;
        CoordinateArray< dimension > coordinates_;
        UndoLog undo_log_;
    };

    template < index_t dimension >
    OpenOrvaneTetrahedralSolid< dimension >::OpenOrvaneTetrahedralSolid()
        : impl_( std::make_unique< Impl >() )
    {
        // The base class reads the arrays through pointers, so they are declared once the Impl
        // exists.
        declare_storage();
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolid< dimension >::declare_storage()
    {
        this->set_tetrahedra_storage( &impl_->vertices(), &impl_->adjacents(),
            &impl_->coordinates() );
    }

    // The moved-from solid gets a fresh empty Impl. Both solids then declare storage again, so
    // each base points at its own arrays.
    template < index_t dimension >
    OpenOrvaneTetrahedralSolid< dimension >::OpenOrvaneTetrahedralSolid(
        OpenOrvaneTetrahedralSolid&& other ) noexcept
        : TetrahedralSolid< dimension >( std::move( other ) ),
          impl_( std::exchange( other.impl_, std::make_unique< Impl >() ) )
    {
        declare_storage();
        other.declare_storage();
    }

    template < index_t dimension >
    OpenOrvaneTetrahedralSolid< dimension >&
        OpenOrvaneTetrahedralSolid< dimension >::operator=(
            OpenOrvaneTetrahedralSolid&& other ) noexcept
    {
        TetrahedralSolid< dimension >::operator=( std::move( other ) );
        // As in the move constructor, the other solid keeps a usable empty Impl, and both
        // re-declare storage.
        impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        declare_storage();
        other.declare_storage();
        return *this;
    }

    template < index_t dimension >
    OpenOrvaneTetrahedralSolid< dimension >::~OpenOrvaneTetrahedralSolid() =
        default;

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolid< dimension >::vertices_added(
        index_t nb_vertices_total )
    {
        // The Impl arrays grow before the base hook runs.
        impl_->resize_vertices( nb_vertices_total );
        TetrahedralSolid< dimension >::vertices_added( nb_vertices_total );
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolid< dimension >::vertices_deleted(
        const std::vector< bool >& to_delete, const OldToNew& old2new )
    {
        // The Impl drops points and renumbers corners before the base hook runs.
        impl_->delete_vertices( to_delete, old2new );
        TetrahedralSolid< dimension >::vertices_deleted( to_delete, old2new );
    }

    template < index_t dimension >
    index_t OpenOrvaneTetrahedralSolid< dimension >::get_nb_polyhedra() const
    {
        return impl_->nb_tetrahedra();
    }

    template < index_t dimension >
    index_t OpenOrvaneTetrahedralSolid< dimension >::get_polyhedron_vertex(
        const PolyhedronVertex& polyhedron_vertex ) const
    {
        return impl_->vertex( polyhedron_vertex );
    }

    template < index_t dimension >
    index_t OpenOrvaneTetrahedralSolid< dimension >::get_polyhedron_adjacent(
        const PolyhedronFacet& polyhedron_facet ) const
    {
        return impl_->adjacent( polyhedron_facet );
    }

    template < index_t dimension >
    PolyhedronVertex
        OpenOrvaneTetrahedralSolid< dimension >::get_polyhedron_around_vertex(
            index_t vertex_id ) const
    {
        return impl_->around_vertex( vertex_id );
    }

    template < index_t dimension >
    const Point< dimension >& OpenOrvaneTetrahedralSolid< dimension >::get_point(
        index_t vertex_id ) const
    {
        return impl_->coordinates().point( vertex_id );
    }

    template < index_t dimension >
    OpenOrvaneTetrahedralSolidBuilder< dimension >::OpenOrvaneTetrahedralSolidBuilder(
        VertexSet& mesh )
        : TetrahedralSolidBuilder< dimension >(
            dynamic_cast< OpenOrvaneTetrahedralSolid< dimension >& >( mesh ) ),
          solid_( dynamic_cast< OpenOrvaneTetrahedralSolid< dimension >& >( mesh ) )
    {
    }

    template < index_t dimension >
    OpenOrvaneTetrahedralSolidBuilder<
        dimension >::~OpenOrvaneTetrahedralSolidBuilder() = default;

    // Each builder edit goes through an Impl setter, so it is recorded while the undo log is on.
    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_set_point(
        index_t vertex_id, const Point< dimension >& point )
    {
        solid_.impl_->set_point( vertex_id, point );
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_set_polyhedron_vertex(
        const PolyhedronVertex& polyhedron_vertex, index_t vertex_id )
    {
        solid_.impl_->set_vertex( polyhedron_vertex, vertex_id );
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_set_polyhedron_adjacent(
        const PolyhedronFacet& polyhedron_facet, index_t adjacent_id )
    {
        solid_.impl_->set_adjacent( polyhedron_facet, adjacent_id );
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder<
        dimension >::do_associate_polyhedron_vertex_to_vertex(
        const PolyhedronVertex& polyhedron_vertex, index_t vertex_id )
    {
        solid_.impl_->set_around_vertex( vertex_id, polyhedron_vertex );
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_delete_polyhedra(
        const std::vector< bool >& to_delete, const std::vector< index_t >& old2new )
    {
        solid_.impl_->delete_tetrahedra( to_delete, old2new );
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_copy_polyhedra(
        const SolidMesh< dimension >& solid )
    {
        auto& impl = *solid_.impl_;
        // One snapshot covers the whole copy, so the setters below save no rows while recording.
        impl.save_all_before_change();
        impl.resize_vertices( solid.nb_vertices() );
        for( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            impl.set_point( v, solid.point( v ) );
        }
        // The tetrahedra are cleared before any are created, so the ids returned by
        // create_tetrahedron run 0, 1, 2 in step with p. set_adjacent below relies on this.
        impl.clear_polyhedra();
        impl.reserve( solid.nb_polyhedra() );
        for( index_t p = 0; p < solid.nb_polyhedra(); p++ )
        {
            // Only the first four vertices of each source polyhedron are read.
            const auto vertices = solid.polyhedron_vertices( p );
            impl.create_tetrahedron(
                { vertices[0], vertices[1], vertices[2], vertices[3] } );
            for( local_index_t f = 0; f < 4; f++ )
            {
                // A facet with no neighbour is stored as NO_ID.
                impl.set_adjacent(
                    { p, f }, solid.polyhedron_adjacent( { p, f } ).value_or( NO_ID ) );
            }
        }
        for( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            // A vertex with no polyhedron around it gets a default-constructed PolyhedronVertex.
            impl.set_around_vertex(
                v, solid.polyhedron_around_vertex( v ).value_or( PolyhedronVertex{} ) );
        }
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_start_undo_log()
    {
        solid_.impl_->start_undo_log();
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_undo_changes()
    {
        solid_.impl_->undo_changes();
    }

    template < index_t dimension >
    void OpenOrvaneTetrahedralSolidBuilder< dimension >::do_stop_undo_log()
    {
        solid_.impl_->stop_undo_log();
    }

    template < index_t dimension >
    index_t OpenOrvaneTetrahedralSolidBuilder< dimension >::do_create_tetrahedron(
        const std::array< index_t, 4 >& vertices )
    {
        return solid_.impl_->create_tetrahedron( vertices );
    }

    // Only the 3D solid and builder are instantiated in this file.
    template class OpenOrvaneTetrahedralSolid< 3 >;
    template class OpenOrvaneTetrahedralSolidBuilder< 3 >;
} // namespace orvane
